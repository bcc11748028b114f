// The dispatch layer of the ListView: random member identifiers (the
// table's, the events', unknown ones), random invoke flags, and argument
// lists of every automation type, by value and by reference, objects and
// arrays included; name lookups with hostile names. Invoke must answer every
// call with a status and never let anything escape; writes to the read-only
// Count and ItemIndex are refused; the RandomHost invariants hold after
// every call; once the control has ended its automation object answers
// "disconnected".
//
// By-reference arguments point at storage of this file that outlives the
// call. A reference that leads back to itself is not made: a host cannot
// build one through any automation API.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "control/automation.h"
#include "fuzz/random_host.h"

namespace {

using bx::Variant;

constexpr bx::DispId kMembers[] = {
    0x6803000E, 0x6803000D, 0x6803000C, 0x6803000B, 0x6803000A, 0x68030009, 0x68030008,
    0x68030007, 0x68030006, 0x68030005, 0x68030004, 0x68030003, 0x68030002, 0x68030001,
    0x6003000F, 0x60030010, 0x60030011, 0x60030012, 0x60030013, 0x60030014};
constexpr bx::DispId kCount = 0x6803000B, kItemIndex = 0x68030004, kAdd = 0x60030012,
                     kDelete = 0x60030011, kItemTag = 0x68030008;

// Storage that by-reference arguments of one call point at.
struct Arena {
  std::array<bx::Integer, 8> i2{};
  std::array<bx::Long, 8> i4{};
  std::array<bx::Single, 8> r4{};
  std::array<bx::Double, 8> r8{};
  std::array<bx::Boolean, 8> b{};
  std::array<bx::BStr, 8> s{};
  std::array<Variant, 8> v{};
};

double HostileDouble(FuzzedDataProvider& in) {
  static const double kValues[] = {0.5, 1.5, 2.5, -0.5, 32767.5, -32768.5, 32768, 1e300,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(), 4294967295.0};
  if (in.ConsumeBool()) return kValues[in.ConsumeIntegralInRange<size_t>(0, std::size(kValues) - 1)];
  return in.ConsumeFloatingPoint<double>();
}

Variant Plain(FuzzedDataProvider& in, bx::fuzz::RandomHost& host, int depth);

Variant Object(FuzzedDataProvider& in, bx::fuzz::RandomHost& host) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return Variant(bx::ObjectRef());
    case 1: return Variant(bx::ObjectRef(bx::fuzz::HostileFont(in)));
    case 2: return Variant(bx::ObjectRef(bx::fuzz::HostilePicture(in)));
    case 3: return Variant(host.lv().Automation());
    default: return Variant(bx::ObjectRef(host.lv().Font()));
  }
}

Variant Plain(FuzzedDataProvider& in, bx::fuzz::RandomHost& host, int depth) {
  switch (in.ConsumeIntegralInRange<int>(0, 11)) {
    case 0: return Variant();
    case 1: return Variant::NullValue();
    case 2: return Variant(bx::fuzz::HostileInteger(in));
    case 3: return Variant(in.ConsumeIntegral<bx::Long>());
    case 4: return Variant(static_cast<bx::Single>(HostileDouble(in)));
    case 5: return Variant(HostileDouble(in));
    case 6: return Variant(bx::fuzz::HostileText(in));
    case 7: return Variant::Bool16(in.ConsumeBool() ? bx::kTrue : in.ConsumeIntegral<bx::Boolean>());
    case 8: return in.ConsumeBool() ? Variant::Missing()
                                    : Variant(Variant::ErrorValue{in.ConsumeIntegral<std::int32_t>()});
    case 9: case 10: return Object(in, host);
    default: {
      auto array = std::make_shared<std::vector<Variant>>();
      const int n = depth < 2 ? in.ConsumeIntegralInRange<int>(0, 3) : 0;
      for (int i = 0; i < n; ++i) array->push_back(Plain(in, host, depth + 1));
      return Variant(array);
    }
  }
}

Variant Argument(FuzzedDataProvider& in, bx::fuzz::RandomHost& host, Arena& a, size_t slot) {
  if (in.ConsumeIntegralInRange<int>(0, 2) != 0) return Plain(in, host, 0);
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0: a.i2[slot] = bx::fuzz::HostileInteger(in); return Variant(Variant::RefI2{&a.i2[slot]});
    case 1: a.i4[slot] = in.ConsumeIntegral<bx::Long>(); return Variant(Variant::RefI4{&a.i4[slot]});
    case 2: a.r4[slot] = static_cast<bx::Single>(HostileDouble(in)); return Variant(Variant::RefR4{&a.r4[slot]});
    case 3: a.r8[slot] = HostileDouble(in); return Variant(Variant::RefR8{&a.r8[slot]});
    case 4: a.b[slot] = in.ConsumeIntegral<bx::Boolean>(); return Variant(Variant::RefBool{&a.b[slot]});
    case 5: a.s[slot] = bx::fuzz::HostileText(in); return Variant(Variant::RefBStr{&a.s[slot]});
    default:
      // A variant by reference, holding a plain value or (one level) a
      // reference to another slot's integer.
      a.v[slot] = in.ConsumeBool() ? Plain(in, host, 0) : Variant(Variant::RefI2{&a.i2[slot]});
      return Variant(Variant::RefVariant{&a.v[slot]});
  }
}

bx::DispId MemberId(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: return in.ConsumeIntegralInRange<bx::DispId>(-2, 11);
    case 1: return in.ConsumeIntegral<bx::DispId>();
    default: return kMembers[in.ConsumeIntegralInRange<size_t>(0, std::size(kMembers) - 1)];
  }
}

std::uint16_t Flags(FuzzedDataProvider& in) {
  static const std::uint16_t kFlags[] = {1, 2, 3, 4, 8, 12, 6, 0};
  if (in.ConsumeIntegralInRange<int>(0, 4) == 0) return in.ConsumeIntegral<std::uint16_t>();
  return kFlags[in.ConsumeIntegralInRange<size_t>(0, std::size(kFlags) - 1)];
}

void OneCall(FuzzedDataProvider& in, bx::fuzz::RandomHost& host) {
  bx::ObjectRef object = host.lv().Automation();
  if (!object) bx::fuzz::Broken("no automation object");
  if (in.ConsumeIntegralInRange<int>(0, 5) == 0) {
    static const char16_t* const kNames[] = {u"itemindex", u"COUNT", u"Add", u"additem", u"",
                                             u"Text\u0000", u"StartLabelEdit", u"font"};
    bx::BStr name = in.ConsumeBool() ? bx::BStr(kNames[in.ConsumeIntegralInRange<size_t>(0, 7)])
                                     : bx::fuzz::HostileText(in);
    bx::DispId id = 12345;
    const bx::HResult hr = object->GetIDsOfNames(name, id);
    if (!bx::Succeeded(hr) && id != bx::kDispIdUnknown) bx::fuzz::Broken("an unknown name gave an id");
    return;
  }

  Arena arena;
  const bx::DispId id = MemberId(in);
  const std::uint16_t kind = Flags(in);
  const size_t n = in.ConsumeIntegralInRange<size_t>(0, 6);
  std::vector<Variant> args;
  for (size_t i = 0; i < n; ++i) args.push_back(Argument(in, host, arena, i));
  if (id == kAdd) {
    host.NoteAdd();
    host.NoteTagsUntracked();  // its rows carry no tag of ours
  }
  if (id == kDelete) host.NoteDelete();
  if (id == kItemTag) host.NoteTagsUntracked();
  Variant result;
  bx::ExcepInfo excep;
  const bool want_result = in.ConsumeBool();
  const bx::HResult hr =
      object->Invoke(id, kind, args, want_result ? &result : nullptr, in.ConsumeBool() ? &excep : nullptr);
  const bool puts_only = (kind & (bx::kInvokePropertyPut | bx::kInvokePropertyPutRef)) &&
                         !(kind & (bx::kInvokePropertyGet | bx::kInvokeMethod));
  if ((id == kCount || id == kItemIndex) && puts_only && bx::Succeeded(hr)) {
    bx::fuzz::Broken("a write to a read-only property was accepted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  bx::ObjectRef object;
  {
    bx::fuzz::RandomHost host(in);
    object = host.lv().Automation();
    for (int step = 0; step < bx::fuzz::RandomHost::kSteps && in.remaining_bytes() > 0; ++step) {
      if (in.ConsumeIntegralInRange<int>(0, 4) == 0) {
        host.Step();
      } else {
        OneCall(in, host);
      }
      host.Check("call " + std::to_string(step));
    }
  }
  // The control is gone: its automation object refuses every call.
  std::vector<Variant> none;
  if (object && object->Invoke(0x6803000B, bx::kInvokePropertyGet, none, nullptr, nullptr) !=
                    bx::kRpcEDisconnected) {
    bx::fuzz::Broken("the automation object of an ended control still answers");
  }
  return 0;
}
