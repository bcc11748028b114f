#include "platform/runtime/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/runtime/checked_math.h"
#include "platform/runtime/errors.h"

namespace bx {
namespace {

// Merges several lambdas into one visitor, so that std::visit picks a branch by overload
// resolution. An exact parameter type wins over a `const auto&` branch, which therefore catches
// just what the others leave.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The value an object stands for: its default member.
Variant DefaultValue(const ObjectRef& object) {
  if (!object) Raise(ErrorCode::ObjectVariableNotSet);
  Variant result;
  ExcepInfo excep;
  // Asks for a property or a method in one call, since the default member may be either; it gets
  // no arguments.
  HResult hr = object->Invoke(kDispIdValue, kInvokePropertyGet | kInvokeMethod, {}, &result,
                              &excep);
  // An error raised inside the object keeps its own number and description. Other failures become
  // the general error on the next line.
  if (hr == kDispEException) Raise(static_cast<ErrorCode>(excep.number), excep.description);
  if (!Succeeded(hr)) Raise(ErrorCode::ObjectDoesntSupport);
  return result;
}

// Shortest text that reads back as the same value, with at most `digits`
// significant digits, the way numbers are shown to users.
std::string FormatNumber(double v, int digits) {
  // Also catches negative zero, which printf would show as "-0".
  if (v == 0) return "0";
  char buf[400];  // room for any double in %f or %G form
  int p = 1;
  // Tries 1, 2, 3 ... digits and stops at the first text that reads back equal. If none does, p
  // ends at `digits` and the text is rounded: one third as a Double gets 15 digits.
  for (; p < digits; ++p) {
    std::snprintf(buf, sizeof buf, "%.*G", p, v);
    double back = std::strtod(buf, nullptr);
    // A Single is compared as a float: 0.1f widened to double isn't 0.1, but "0.1" read back and
    // narrowed matches, so one digit is enough.
    if (digits <= 7 ? static_cast<float>(back) == static_cast<float>(v) : back == v) break;
  }
  double magnitude = std::fabs(v);
  if (magnitude >= 1e-5 && magnitude < 1e15) {
    // Plain decimal notation with just the significant digits found above.
    int decimals = p - 1 - static_cast<int>(std::floor(std::log10(magnitude)));
    // 1234.5 has p = 5 and a log10 floor of 3, so it gets 5 - 1 - 3 = 1 decimal. 1200 has p = 2,
    // which gives -2, and is printed with none.
    std::snprintf(buf, sizeof buf, "%.*f", decimals > 0 ? decimals : 0, v);
    std::string s(buf);
    // Zeros are stripped only behind a decimal point; without this test "1200" would shrink to
    // "12".
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s;
  }
  std::snprintf(buf, sizeof buf, "%.*G", p, v);
  std::string s(buf);
  // "1E+016" style exponents lose their leading zeros: "1E+16".
  auto e = s.find('E');
  if (e != std::string::npos) {
    // Skips the E and the sign that %G writes after it. The loop leaves at least one exponent
    // digit.
    std::size_t d = e + 2;
    while (d + 1 < s.size() && s[d] == '0') s.erase(d, 1);
  }
  return s;
}

// Reads a whole text as a number, ignoring spaces and tabs around it. On failure it returns false
// and leaves `out` untouched, so the caller chooses the error.
bool ParseNumber(BStrView text, double& out) {
  std::string s = ToUtf8(text);
  std::size_t b = s.find_first_not_of(" \t");
  std::size_t e = s.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  s = s.substr(b, e - b + 1);
  if (EqualsNoCase(ToBStr(s), u"True")) { out = -1; return true; }
  if (EqualsNoCase(ToBStr(s), u"False")) { out = 0; return true; }
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    std::string digits = s.substr(2);
    if (!digits.empty() && (digits.back() == '&' || digits.back() == '%')) digits.pop_back();
    if (digits.empty()) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(digits.c_str(), &end, base);
    // Refuses a digit foreign to the base, such as 8 in an octal literal, and a value wider than
    // 32 bits. Below, leading zeros count as digits: &HFFFF gives -1, but &H0FFFF gives 65535.
    if (*end != '\0' || errno == ERANGE || v > 0xFFFFFFFFull) return false;
    // Hex literals of up to 4 digits are 16-bit, wider ones 32-bit, both signed.
    if (digits.size() <= 4 && base == 16) out = static_cast<std::int16_t>(v);
    else out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
  }
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  // The number must use up the text: "12abc" is refused, and so is text with no number at its
  // start.
  if (end == s.c_str() || *end != '\0') return false;
  // strtod accepts words such as "inf" and "nan" and turns an overflow into infinity; none of
  // these count as numbers here.
  if (std::isnan(v) || std::isinf(v)) return false;
  out = v;
  return true;
}

}  // namespace

// The casts are needed because `|` on these enumerators gives an int, while std::visit wants one
// result type from its branches.
VarType Variant::type() const {
  return std::visit(
      Overloaded{
          [](std::monostate) { return kVtEmpty; },
          [](Integer) { return kVtI2; },
          [](Long) { return kVtI4; },
          [](Single) { return kVtR4; },
          [](Double) { return kVtR8; },
          [](const BStr&) { return kVtBStr; },
          [](const ObjectRef&) { return kVtDispatch; },
          [](Null) { return kVtNull; },
          [](ErrorValue) { return kVtError; },
          [](BoolValue) { return kVtBool; },
          [](const Array&) { return static_cast<VarType>(kVtArray | kVtVariant); },
          [](RefI2) { return static_cast<VarType>(kVtByRef | kVtI2); },
          [](RefI4) { return static_cast<VarType>(kVtByRef | kVtI4); },
          [](RefR4) { return static_cast<VarType>(kVtByRef | kVtR4); },
          [](RefR8) { return static_cast<VarType>(kVtByRef | kVtR8); },
          [](RefBool) { return static_cast<VarType>(kVtByRef | kVtBool); },
          [](RefBStr) { return static_cast<VarType>(kVtByRef | kVtBStr); },
          [](RefVariant) { return static_cast<VarType>(kVtByRef | kVtVariant); },
      },
      v_);
}

bool Variant::is_ref() const { return (type() & kVtByRef) != 0; }

bool Variant::is_missing() const {
  // Every argument is asked this: a value held directly needs no copy.
  if (const auto* e = std::get_if<ErrorValue>(&v_)) return e->scode == kDispEParamNotFound;
  // An omitted argument may be passed on by reference. Deref never returns a reference form, so
  // this recursion goes one level deep.
  return is_ref() && Deref().is_missing();
}

// Follows a RefVariant through further references to a plain value. A RefBool must be wrapped in
// BoolValue: Boolean and Integer are the same C++ type, so a bare Variant(*r.p) would turn a
// boolean into an integer. Copying an array shares its elements.
Variant Variant::Deref() const {
  return std::visit(Overloaded{
                        [](RefI2 r) { return Variant(*r.p); },
                        [](RefI4 r) { return Variant(*r.p); },
                        [](RefR4 r) { return Variant(*r.p); },
                        [](RefR8 r) { return Variant(*r.p); },
                        [](RefBool r) { return Variant(BoolValue{*r.p}); },
                        [](RefBStr r) { return Variant(*r.p); },
                        [](RefVariant r) { return r.p->Deref(); },
                        [this](const auto&) { return *this; },
                    },
                    v_);
}

// The conversion finishes before the store, so a failing one leaves the target as it was. A
// RefVariant target is replaced whole, type included, even if it held a reference itself.
void Variant::AssignThroughRef(const Variant& value) {
  std::visit(Overloaded{
                 [&](RefI2 r) { *r.p = ToInteger(value); },
                 [&](RefI4 r) { *r.p = ToLong(value); },
                 [&](RefR4 r) { *r.p = ToSingle(value); },
                 [&](RefR8 r) { *r.p = ToDouble(value); },
                 [&](RefBool r) { *r.p = ToBool(value); },
                 [&](RefBStr r) { *r.p = ToText(value); },
                 [&](RefVariant r) { *r.p = value.Deref(); },
                 [](const auto&) { Raise(ErrorCode::TypeMismatch); },
             },
             v_);
}

// An object is converted through its default member, again and again while that yields another
// object. The raising branches spell out a return type because std::visit needs the same one from
// each branch.
BStr ToText(const Variant& value) {
  Variant v = value.Deref();
  return std::visit(Overloaded{
                        [](std::monostate) { return BStr(); },
                        [](Integer i) { return ToBStr(std::to_string(i)); },
                        [](Long i) { return ToBStr(std::to_string(i)); },
                        [](Single f) { return ToBStr(FormatNumber(f, 7)); },
                        [](Double d) { return ToBStr(FormatNumber(d, 15)); },
                        [](const BStr& s) { return s; },
                        [](const ObjectRef& o) { return ToText(DefaultValue(o)); },
                        [](Variant::Null) -> BStr { Raise(ErrorCode::InvalidUseOfNull); },
                        [](Variant::BoolValue b) { return BStr(IsTrue(b.value) ? u"True" : u"False"); },
                        [](const auto&) -> BStr { Raise(ErrorCode::TypeMismatch); },
                    },
                    v.storage());
}

// Empty counts as 0 and True as -1. Text goes through ParseNumber, so "True" gives -1 and "&H10"
// gives 16.
Double ToDouble(const Variant& value) {
  Variant v = value.Deref();
  return std::visit(Overloaded{
                        [](std::monostate) { return 0.0; },
                        [](Integer i) { return static_cast<double>(i); },
                        [](Long i) { return static_cast<double>(i); },
                        [](Single f) { return static_cast<double>(f); },
                        [](Double d) { return d; },
                        [](const BStr& s) {
                          double d = 0;
                          if (!ParseNumber(s, d)) Raise(ErrorCode::TypeMismatch);
                          return d;
                        },
                        [](const ObjectRef& o) { return ToDouble(DefaultValue(o)); },
                        [](Variant::Null) -> double { Raise(ErrorCode::InvalidUseOfNull); },
                        [](Variant::BoolValue b) { return static_cast<double>(b.value); },
                        [](const auto&) -> double { Raise(ErrorCode::TypeMismatch); },
                    },
                    v.storage());
}

Integer ToInteger(const Variant& value) { return Round16(ToDouble(value)); }
// The way through double loses nothing, as a double holds every 32-bit integer exactly.
Long ToLong(const Variant& value) { return Round32(ToDouble(value)); }

Single ToSingle(const Variant& value) {
  double d = ToDouble(value);
  // Tested before the cast, because converting a double beyond the range of float is undefined.
  if (std::fabs(d) > std::numeric_limits<float>::max()) Raise(ErrorCode::Overflow);
  return static_cast<Single>(d);
}

Boolean ToBool(const Variant& value) {
  // A stored boolean comes back with its 16 bits unchanged, so Bool16(5) stays 5; other types are
  // reduced to -1 or 0 at the end.
  if (const auto* b = std::get_if<Variant::BoolValue>(&value.storage())) return b->value;
  Variant v = value.Deref();
  if (const auto* b = std::get_if<Variant::BoolValue>(&v.storage())) return b->value;
  return ToBoolean(ToDouble(v) != 0.0);
}

ObjectRef ToObject(const Variant& value) {
  Variant v = value.Deref();
  // An empty reference passes as an object here, and no default member is asked for.
  if (const auto* o = std::get_if<ObjectRef>(&v.storage())) return *o;
  Raise(ErrorCode::ObjectRequired);
}

// Targets without a case, such as kVtNull or a by-reference type, raise error 13. For kVtEmpty the
// value is dropped unread.
Variant ChangeType(const Variant& value, VarType to) {
  switch (to) {
    case kVtEmpty: return Variant();
    case kVtI2: return Variant(ToInteger(value));
    case kVtI4: return Variant(ToLong(value));
    case kVtR4: return Variant(ToSingle(value));
    case kVtR8: return Variant(ToDouble(value));
    case kVtBStr: return Variant(ToText(value));
    case kVtBool: return Variant::Bool16(ToBool(value));
    case kVtDispatch: return Variant(ToObject(value));
    case kVtVariant: return value.Deref();
    default: Raise(ErrorCode::TypeMismatch);
  }
}

// Unlike ToText it names an object by its type and doesn't invoke its default member, and it shows
// Null instead of raising. Deref leaves no reference form, so the "?" branch is there for
// std::visit alone.
std::string Describe(const Variant& value) {
  Variant v = value.Deref();
  return std::visit(
      Overloaded{
          [](std::monostate) { return std::string("Empty"); },
          [](Integer i) { return std::to_string(i); },
          [](Long i) { return std::to_string(i); },
          [](Single f) { return FormatNumber(f, 7); },
          [](Double d) { return FormatNumber(d, 15); },
          [](const BStr& s) {
            std::string out = "\"";
            // Walking bytes is enough to find quotes, since a byte of a multi-byte UTF-8 sequence
            // is never below 0x80.
            for (char c : ToUtf8(s)) {
              if (c == '"') out += "\"\"";
              else out.push_back(c);
            }
            return out + "\"";
          },
          [](const ObjectRef& o) { return o ? ToUtf8(o->TypeName()) : std::string("Nothing"); },
          [](Variant::Null) { return std::string("Null"); },
          [](Variant::ErrorValue e) {
            return e.scode == kDispEParamNotFound ? std::string("Missing")
                                                  : "Error " + std::to_string(e.scode);
          },
          [](Variant::BoolValue b) { return std::to_string(b.value); },
          [](const Variant::Array& a) { return "Array(" + std::to_string(a ? a->size() : 0) + ")"; },
          [](const auto&) { return std::string("?"); },
      },
      v.storage());
}

}  // namespace bx
