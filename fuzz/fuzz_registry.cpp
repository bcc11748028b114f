// The registry file parser on arbitrary text: it parses or is refused with a
// RegistryError naming a line. What parses must write and parse again to the
// same text and the same entries, and a change made through Set must survive
// a write and a read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/soft/registry_file.h"

namespace {

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_registry: %s\n%s\n", what, detail.c_str());
  std::abort();
}

bx::soft::RegistryData ParseOrFault(const std::string& text, const char* what) {
  try {
    return bx::soft::RegistryData::Parse(text, "written");
  } catch (const bx::soft::RegistryError& e) {
    Fault(what, std::string(e.what()) + "\n--- text:\n" + text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is the file, optionally followed by a NUL and one change:
  // section, NUL, name, NUL, value.
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::string_view file = all, change;
  if (size_t nul = all.find('\0'); nul != std::string_view::npos) {
    file = all.substr(0, nul);
    change = all.substr(nul + 1);
  }

  bx::soft::RegistryData reg;
  try {
    reg = bx::soft::RegistryData::Parse(file, "fuzz.reg");
  } catch (const bx::soft::RegistryError& e) {
    if (e.file() != "fuzz.reg" || e.reason().empty()) Fault("an unclear refusal", e.what());
    return 0;
  }

  const std::string text = reg.ToText();
  bx::soft::RegistryData again = ParseOrFault(text, "a written registry does not parse");
  if (again.ToText() != text) Fault("a written registry does not round-trip", text);
  for (const std::string& section : reg.Sections()) {
    if (again.Entries(section) != reg.Entries(section)) {
      Fault("the entries of a section changed through a write", section);
    }
  }

  if (!change.empty()) {
    size_t a = change.find('\0');
    size_t b = a == std::string_view::npos ? a : change.find('\0', a + 1);
    if (b != std::string_view::npos) {
      std::string section(change.substr(0, a)), name(change.substr(a + 1, b - a - 1)),
          value(change.substr(b + 1));
      try {
        reg.Set(section, name, value);
      } catch (const std::invalid_argument&) {
        return 0;  // a name or value the file cannot hold is refused up front
      }
      if (reg.Get(section, name) != value) Fault("Set did not store the value", name);
      const std::string changed = reg.ToText();
      bx::soft::RegistryData reread = ParseOrFault(changed, "a changed registry does not parse");
      if (reread.Get(section, name) != value) {
        Fault("a value set does not survive a write", changed);
      }
    }
  }
  return 0;
}
