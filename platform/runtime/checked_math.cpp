/*
 * Defines the two raising calls that the inline arithmetic checks make on failure.
 */
#include "platform/runtime/checked_math.h"

#include "platform/runtime/errors.h"

namespace bx::checked_math_detail {

void RaiseOverflow() { Raise(ErrorCode::Overflow); }
void RaiseDivisionByZero() { Raise(ErrorCode::DivisionByZero); }

}  // namespace bx::checked_math_detail
