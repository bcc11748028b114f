// The system's GUID for an identifier of the type information.
#pragma once

#include <guiddef.h>

#include "platform/runtime/typeinfo.h"

namespace bx {

inline GUID ToGuid(const Guid& g) {
  GUID out;
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = g.data4[i];
  return out;
}

}  // namespace bx
