// The property-bag file parser on arbitrary text. A file either parses or is
// refused with a BagFileError naming a line; anything else escaping is a
// fault. What parses must save and parse again to the very same text, and the
// four persisted properties read back with the types the control expects or
// fail with a run-time error the control traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/font.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/variant.h"
#include "platform/soft/property_bag_file.h"

namespace {

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_property_bag: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void ReadTheFourProperties(bx::soft::PropertyBagFile& bag) {
  using bx::Variant;
  static const char16_t* const kNames[] = {u"Enabled", u"Font", u"ItemHeight", u"Maskcolor"};
  for (const char16_t* name : kNames) {
    Variant v = bag.ReadProperty(name, Variant());
    try {
      if (std::u16string_view(name) == u"Font") {
        (void)bx::ToObject(v);
      } else if (std::u16string_view(name) == u"Enabled") {
        (void)bx::ToBool(v);
      } else if (std::u16string_view(name) == u"ItemHeight") {
        (void)bx::ToInteger(v);
      } else {
        (void)bx::ToLong(v);
      }
    } catch (const bx::RuntimeError&) {
      // A stored value of another type: the control's trap takes this.
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bx::soft::PropertyBagFile bag;
  try {
    bag = bx::soft::PropertyBagFile::Parse(text, "fuzz.bag");
  } catch (const bx::soft::BagFileError& e) {
    if (e.file() != "fuzz.bag") Fault("the error names another file", e.what());
    if (e.reason().empty()) Fault("the error gives no reason", e.what());
    return 0;
  }
  ReadTheFourProperties(bag);

  const std::string saved = bag.ToText();
  bx::soft::PropertyBagFile again;
  try {
    again = bx::soft::PropertyBagFile::Parse(saved, "saved.bag");
  } catch (const bx::soft::BagFileError& e) {
    Fault("a saved bag does not parse", std::string(e.what()) + "\n--- saved:\n" + saved);
  }
  const std::string resaved = again.ToText();
  if (resaved != saved) {
    Fault("a saved bag does not round-trip", "--- first:\n" + saved + "\n--- second:\n" + resaved);
  }
  return 0;
}
