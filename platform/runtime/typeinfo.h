// Type descriptions of automation interfaces: the one table from which a
// control's dispatch layer binds calls, a type library source is written and
// the interface reference is checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/dispatch.h"

namespace bx {

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0, data3 = 0;
  std::uint8_t data4[8] = {};
  friend bool operator==(const Guid&, const Guid&) = default;
};
std::string ToString(const Guid& g);                 // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
std::optional<Guid> ParseGuid(std::string_view text);  // with or without braces

// The automation types a member may take or return.
enum class AutoType : std::uint8_t {
  Void, Boolean, Integer, Long, Single, Double, String, Color, Font, Picture, Variant,
  LabelEditMode, Object,
};

struct ParamDesc {
  std::string_view name;
  AutoType type;
  bool by_ref = false;
  bool optional = false;
  std::optional<std::string_view> default_value;  // as written in the type library
};

enum class MemberKind : std::uint8_t { Property, Method, Event };

struct MemberDesc {
  std::string_view name;
  DispId id;
  MemberKind kind;
  bool get = false, let = false, set = false;  // for properties
  AutoType value = AutoType::Void;             // property value or method result
  bool value_by_ref = false;                   // a let whose value arrives by reference
  std::vector<ParamDesc> params;               // index arguments / method or event arguments
  std::string_view help;
};

struct EnumDesc {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::int32_t>> values;
};

struct InterfaceDesc {
  std::string_view name;
  Guid iid;
  bool dispatch_only = false;  // a source (event) interface
  std::vector<MemberDesc> members;
  const MemberDesc* Find(BStrView name) const;  // without regard to case
  const MemberDesc* Find(DispId id) const;
  // The answer of GetIDsOfNames for an object described by this interface:
  // the member's identifier, or DISP_E_UNKNOWNNAME and kDispIdUnknown.
  HResult IdOfName(BStrView name, DispId& id) const;
};

// Properties that take no index argument, as the small automation objects
// (fonts, pictures) describe them.
MemberDesc ReadOnlyProperty(std::string_view name, DispId id, AutoType type,
                            std::string_view help);
MemberDesc ReadWriteProperty(std::string_view name, DispId id, AutoType type,
                             std::string_view help);

struct TypeLibDesc {
  std::string_view name, help;
  Guid libid;
  std::uint16_t major = 0, minor = 0;
  std::uint32_t lcid = 0x409;
  std::string_view coclass;
  Guid clsid;
  const InterfaceDesc* default_interface = nullptr;
  const InterfaceDesc* source_interface = nullptr;
  std::vector<const EnumDesc*> enums;
};

}  // namespace bx
