// Uses an object that may not be there yet: a missing one ends the operation
// with "Object variable not set", the way an unset object reference fails,
// and the caller's trap decides what happens next.
//
//   Obj(Picture1).Move(0, 0, width);
#pragma once

#include "platform/runtime/errors.h"

namespace bx {

template <class T>
T& Obj(T* p) {
  if (!p) Raise(ErrorCode::ObjectVariableNotSet);
  return *p;
}

}  // namespace bx
