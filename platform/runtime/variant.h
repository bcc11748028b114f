// The automation value: empty, null, 16/32-bit integers, 32/64-bit floats,
// strings, booleans, object references, the "missing" error value, arrays,
// and by-reference forms that point at the caller's storage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/runtime/dispatch.h"
#include "platform/runtime/types.h"

namespace bx {

enum VarType : std::uint16_t {
  kVtEmpty = 0,
  kVtNull = 1,
  kVtI2 = 2,
  kVtI4 = 3,
  kVtR4 = 4,
  kVtR8 = 5,
  kVtBStr = 8,
  kVtDispatch = 9,
  kVtError = 10,
  kVtBool = 11,
  kVtVariant = 12,
  kVtArray = 0x2000,
  kVtByRef = 0x4000,
};

class Variant {
 public:
  struct Null {};
  struct ErrorValue { std::int32_t scode; };
  struct BoolValue { Boolean value; };
  using Array = std::shared_ptr<std::vector<Variant>>;
  // By-reference forms: they point at storage owned by the caller.
  struct RefI2 { Integer* p; };
  struct RefI4 { Long* p; };
  struct RefR4 { Single* p; };
  struct RefR8 { Double* p; };
  struct RefBool { Boolean* p; };
  struct RefBStr { BStr* p; };
  struct RefVariant { Variant* p; };

  Variant() = default;
  Variant(Integer v) : v_(v) {}
  Variant(Long v) : v_(v) {}
  Variant(Single v) : v_(v) {}
  Variant(Double v) : v_(v) {}
  Variant(BStr v) : v_(std::move(v)) {}
  Variant(const char16_t* v) : v_(BStr(v)) {}
  Variant(ObjectRef v) : v_(std::move(v)) {}
  Variant(Null v) : v_(v) {}
  Variant(ErrorValue v) : v_(v) {}
  Variant(BoolValue v) : v_(v) {}
  Variant(Array v) : v_(std::move(v)) {}
  Variant(RefI2 v) : v_(v) {}
  Variant(RefI4 v) : v_(v) {}
  Variant(RefR4 v) : v_(v) {}
  Variant(RefR8 v) : v_(v) {}
  Variant(RefBool v) : v_(v) {}
  Variant(RefBStr v) : v_(v) {}
  Variant(RefVariant v) : v_(v) {}

  static Variant FromBool(bool b) { return Variant(BoolValue{ToBoolean(b)}); }
  static Variant Bool16(Boolean b) { return Variant(BoolValue{b}); }
  static Variant NullValue() { return Variant(Null{}); }
  // An omitted optional argument: VT_ERROR with DISP_E_PARAMNOTFOUND.
  static Variant Missing() { return Variant(ErrorValue{kDispEParamNotFound}); }

  VarType type() const;              // with kVtByRef for the reference forms
  bool is_ref() const;
  bool is_missing() const;
  bool is_empty() const { return type() == kVtEmpty; }
  bool is_null() const { return Deref().type() == kVtNull; }
  bool is_object() const { return Deref().type() == kVtDispatch; }

  // The value itself for a by-reference form (a copy of what it points at).
  Variant Deref() const;
  // Stores into what a by-reference form points at, converting to its type.
  // Raises error 13 when this is not a by-reference form.
  void AssignThroughRef(const Variant& value);

  // Direct access (no conversion); valid only for the matching type.
  const std::variant<std::monostate, Integer, Long, Single, Double, BStr, ObjectRef, Null,
                     ErrorValue, BoolValue, Array, RefI2, RefI4, RefR4, RefR8, RefBool,
                     RefBStr, RefVariant>&
  storage() const { return v_; }

 private:
  std::variant<std::monostate, Integer, Long, Single, Double, BStr, ObjectRef, Null, ErrorValue,
               BoolValue, Array, RefI2, RefI4, RefR4, RefR8, RefBool, RefBStr, RefVariant>
      v_;
};

// The platform's standard conversions. Each raises the standard error:
// 94 for a null, 13 for a value with no such form (an array, a string that is
// no number), 438 for an object without a default value, 6 past the range.
// Objects convert through their default member (dispatch id 0).
BStr ToText(const Variant& v);         // "True"/"False", shortest round-trip numbers
Integer ToInteger(const Variant& v);   // rounding halves to even
Long ToLong(const Variant& v);
Single ToSingle(const Variant& v);
Double ToDouble(const Variant& v);
Boolean ToBool(const Variant& v);      // numbers: non-zero is true; "True"/"False" too
ObjectRef ToObject(const Variant& v);  // 424 when the value is no object; empty ref for Nothing

// Converts to the given plain type (kVtI2, kVtBStr ...), for the dispatch layer.
Variant ChangeType(const Variant& v, VarType to);

// A readable form for logs: 2, 1.5, "text", -1 for true, Null, Empty, Object.
std::string Describe(const Variant& v);

}  // namespace bx
