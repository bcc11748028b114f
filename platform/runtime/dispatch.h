// Late binding: an object whose members are found by name and called by
// dispatch identifier with automation values.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/runtime/types.h"

namespace bx {

class Variant;
struct InterfaceDesc;

using HResult = std::int32_t;
using DispId = std::int32_t;

inline constexpr HResult S_OK_ = 0;
inline constexpr HResult kDispEUnknownName = static_cast<HResult>(0x80020006);
inline constexpr HResult kDispEMemberNotFound = static_cast<HResult>(0x80020003);
inline constexpr HResult kDispEBadParamCount = static_cast<HResult>(0x8002000E);
inline constexpr HResult kDispETypeMismatch = static_cast<HResult>(0x80020005);
inline constexpr HResult kDispEParamNotOptional = static_cast<HResult>(0x8002000F);
inline constexpr HResult kDispEParamNotFound = static_cast<HResult>(0x80020004);
inline constexpr HResult kDispEOverflow = static_cast<HResult>(0x8002000A);
inline constexpr HResult kDispEException = static_cast<HResult>(0x80020009);
inline constexpr HResult kDispEBadVarType = static_cast<HResult>(0x80020008);
inline constexpr HResult kENoInterface = static_cast<HResult>(0x80004002);
inline constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057);
inline constexpr HResult kEFail = static_cast<HResult>(0x80004005);
inline constexpr HResult kClassENoAggregation = static_cast<HResult>(0x80040110);
inline constexpr HResult kClassEClassNotAvailable = static_cast<HResult>(0x80040111);
inline constexpr HResult kSFalse = 1;

inline constexpr DispId kDispIdUnknown = -1;
inline constexpr DispId kDispIdValue = 0;

constexpr bool Succeeded(HResult hr) { return hr >= 0; }
const char* HResultName(HResult hr);  // "DISP_E_UNKNOWNNAME" and the like

// What an Invoke does: the flags of the automation world.
enum InvokeKind : std::uint16_t {
  kInvokeMethod = 1,
  kInvokePropertyGet = 2,
  kInvokePropertyPut = 4,     // a let
  kInvokePropertyPutRef = 8,  // a set
};

// Filled when a member raised an error (DISP_E_EXCEPTION).
struct ExcepInfo {
  int number = 0;             // the run-time error number
  std::string source;
  std::string description;
};

class IDispatchObject : public std::enable_shared_from_this<IDispatchObject> {
 public:
  virtual ~IDispatchObject() = default;

  // Names compare without regard to case; an unknown name gives
  // DISP_E_UNKNOWNNAME and kDispIdUnknown.
  virtual HResult GetIDsOfNames(BStrView name, DispId& id) = 0;

  // Arguments in natural order (first parameter first). For a property put,
  // the assigned value is the last argument, after any index arguments.
  // An omitted optional argument is passed as Variant::Missing().
  // `result` may be null when the caller wants no value.
  virtual HResult Invoke(DispId id, std::uint16_t kind, std::span<Variant> args,
                         Variant* result, ExcepInfo* excep) = 0;

  // The class name a tool shows ("ListView", "Font", "Picture" ...).
  virtual std::u16string TypeName() const = 0;

  // The description of the members, where the object has one (it tells a
  // script host which properties take an index).
  virtual const InterfaceDesc* TypeInfo() const { return nullptr; }
};

using ObjectRef = std::shared_ptr<IDispatchObject>;

// Late-bound helpers on top of GetIDsOfNames + Invoke. A failure raises the
// matching run-time error (438 for an unknown member, 13 for a type mismatch,
// 450/449 for argument problems, the member's own number for DISP_E_EXCEPTION).
Variant CallByName(IDispatchObject& object, BStrView member, std::uint16_t kind,
                   std::span<Variant> args);
Variant GetByName(IDispatchObject& object, BStrView member);
void LetByName(IDispatchObject& object, BStrView member, Variant value);

// A member name bound to the identifier one object gives it, for a caller
// that reaches the same member of the same object again and again: the
// identifier an object answers for a name never changes, so the name is
// looked up on the first call only (and again on another object, or after a
// look-up that failed). The calls raise what CallByName and LetByName raise.
class BoundMember {
 public:
  explicit BoundMember(BStrView name) : name_(name) {}

  Variant Call(IDispatchObject& object, std::uint16_t kind, std::span<Variant> args);
  void Let(IDispatchObject& object, Variant value);

 private:
  DispId IdOn(IDispatchObject& object);

  BStrView name_;
  const IDispatchObject* boundTo_ = nullptr;
  DispId id_ = kDispIdUnknown;
};

}  // namespace bx
