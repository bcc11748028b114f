// A type library description as text, so that a tool can read what a
// control file describes without loading the file as code: the control
// file's build writes it (EncodeTypeLib) into a section of the file, and
// `bxlist info` reads it back (DecodeTypeLib).
//
// One record a line, fields separated by tabs (tab, line end and backslash
// written as \t, \n and \\):
//   lib   NAME HELP LIBID MAJOR MINOR LCID COCLASS CLSID
//   itf   default|source NAME IID DISPATCH_ONLY
//   mem   NAME ID KIND GET LET SET VALUE VALUE_BY_REF HELP    (of the last itf)
//   par   NAME TYPE BY_REF OPTIONAL DEFAULT                   (of the last mem; DEFAULT "-" or "=text")
//   enum  NAME
//   val   NAME VALUE                                          (of the last enum)
// Numbers are decimal; flags 0 or 1; KIND and TYPE the enumerators' values.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/typeinfo.h"

namespace bx {

std::string EncodeTypeLib(const TypeLibDesc& lib);

// A decoded description and the storage its views and pointers lead into.
class DecodedTypeLib {
 public:
  const TypeLibDesc& desc() const { return desc_; }

 private:
  friend std::unique_ptr<DecodedTypeLib> DecodeTypeLib(std::string_view, std::string*);
  std::deque<std::string> strings_;
  std::deque<InterfaceDesc> interfaces_;
  std::deque<EnumDesc> enums_;
  TypeLibDesc desc_;
};

// Null and a reason ("line 3: ...") when the text is no such description.
std::unique_ptr<DecodedTypeLib> DecodeTypeLib(std::string_view text, std::string* error);

}  // namespace bx
