// A small test harness for the programs that run under Wine: named cases,
// checks that report file, line and both values, and the closing count.
#pragma once

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace bxtest {

// Collects test cases during static initialisation and runs them later in one pass. TEST_CASE
// defines a function and a static Register whose constructor appends it to Cases(), and RunAll
// calls the bodies in that order. A failed check prints its report and raises the shared count in
// Failures() but lets the body go on, so RunAll judges a case by whether that count moved while it
// ran.
struct Case {
  const char* name;
  std::function<void()> body;
};

// A function-local static is built on first use, so a Register constructed during static
// initialisation finds the vector ready.
inline std::vector<Case>& Cases() {
  static std::vector<Case> cases;
  return cases;
}
inline int& Failures() {
  static int n = 0;
  return n;
}

struct Register {
  Register(const char* name, std::function<void()> body) {
    Cases().push_back({name, std::move(body)});
  }
};

// Values as text for the failure messages.
template <class T>
void Show(std::ostream& o, const T& v) {
  // A scoped enum has no stream operator of its own, so an enum is shown as its number.
  if constexpr (std::is_enum_v<T>) o << static_cast<long long>(v);
  else o << v;
}
inline void Show(std::ostream& o, const std::wstring& v) {
  o << '"';
  // Characters from 0x80 up become question marks, which keeps the report plain ASCII.
  for (wchar_t c : v) o << static_cast<char>(c < 0x80 ? c : '?');
  o << '"';
}
template <class T>
void Show(std::ostream& o, const std::vector<T>& v) {
  o << "{";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) o << ", ";
    Show(o, v[i]);
  }
  o << "}";
}

template <class A, class B>
void ExpectEq(const A& a, const B& b, const char* ea, const char* eb, const char* file,
              int line) {
  if (a == b) return;
  std::ostringstream s;
  s << file << ":" << line << ": expected " << ea << " == " << eb << "\n    got ";
  Show(s, a);
  s << " and ";
  Show(s, b);
  std::printf("%s\n", s.str().c_str());
  ++Failures();
}

inline void ExpectTrue(bool v, const char* e, const char* file, int line) {
  if (v) return;
  std::printf("%s:%d: expected %s\n", file, line, e);
  ++Failures();
}

// Runs every case; prints one line per case and the closing count.
inline int RunAll() {
  int passed = 0, failed = 0;
  for (const Case& c : Cases()) {
    const int before = Failures();
    c.body();
    if (Failures() == before) {
      ++passed;
      std::printf("[ OK ] %s\n", c.name);
    } else {
      ++failed;
      std::printf("[FAIL] %s\n", c.name);
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}

}  // namespace bxtest

#define BX_CAT2(a, b) a##b
#define BX_CAT(a, b) BX_CAT2(a, b)
#define TEST_CASE(name)                                                            \
  static void BX_CAT(test_, __LINE__)();                                           \
  static bxtest::Register BX_CAT(reg_, __LINE__)(name, BX_CAT(test_, __LINE__)); \
  static void BX_CAT(test_, __LINE__)()
#define EXPECT_EQ(a, b) bxtest::ExpectEq((a), (b), #a, #b, __FILE__, __LINE__)
#define EXPECT_TRUE(v) bxtest::ExpectTrue(static_cast<bool>(v), #v, __FILE__, __LINE__)
