// 16-bit and 32-bit arithmetic that raises the overflow error instead of
// wrapping, and float-to-integer conversion by rounding to nearest, ties to even.
#pragma once

#include "platform/runtime/types.h"

namespace bx {

Integer Add16(Integer a, Integer b);
Integer Sub16(Integer a, Integer b);
Integer Mul16(Integer a, Integer b);
Integer Neg16(Integer a);
Integer Narrow16(Long a);          // 32 -> 16 bits, error 6 when out of range

Long Add32(Long a, Long b);
Long Sub32(Long a, Long b);
Long Mul32(Long a, Long b);

double RoundHalfEven(double v);    // nearest integer, halves to the even one
Integer Round16(double v);         // error 6 past -32768 ... 32767 (and for NaN)
Long Round32(double v);            // error 6 past the 32-bit range (and for NaN)

// A 32-bit float quotient; a zero divisor raises error 11 (0 / 0 raises 6).
Single DivSingle(Single a, Single b);

// The largest integer not above v (returned as a double, may be huge).
double IntPart(double v);

}  // namespace bx
