// 16-bit and 32-bit arithmetic that raises the overflow error instead of
// wrapping, and float-to-integer conversion by rounding to nearest, ties to even.
// The checks are inline (the control does this arithmetic for every row it
// adds or paints); only raising the error is a call.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/runtime/types.h"

namespace bx {

namespace checked_math_detail {
[[noreturn]] void RaiseOverflow();
[[noreturn]] void RaiseDivisionByZero();

inline Integer Fit16(std::int64_t v) {
  if (v < INT16_MIN || v > INT16_MAX) [[unlikely]] RaiseOverflow();
  return static_cast<Integer>(v);
}

inline Long Fit32(std::int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) [[unlikely]] RaiseOverflow();
  return static_cast<Long>(v);
}
}  // namespace checked_math_detail

inline Integer Add16(Integer a, Integer b) { return checked_math_detail::Fit16(std::int64_t{a} + b); }
inline Integer Sub16(Integer a, Integer b) { return checked_math_detail::Fit16(std::int64_t{a} - b); }
inline Integer Mul16(Integer a, Integer b) { return checked_math_detail::Fit16(std::int64_t{a} * b); }
inline Integer Neg16(Integer a) { return checked_math_detail::Fit16(-std::int64_t{a}); }
// 32 -> 16 bits, error 6 when out of range
inline Integer Narrow16(Long a) { return checked_math_detail::Fit16(a); }

inline Long Add32(Long a, Long b) { return checked_math_detail::Fit32(std::int64_t{a} + b); }
inline Long Sub32(Long a, Long b) { return checked_math_detail::Fit32(std::int64_t{a} - b); }
inline Long Mul32(Long a, Long b) { return checked_math_detail::Fit32(std::int64_t{a} * b); }

// Nearest integer, halves to the even one (the default rounding mode).
inline double RoundHalfEven(double v) { return std::nearbyint(v); }

// Error 6 past -32768 ... 32767 (and for NaN).
inline Integer Round16(double v) {
  const double r = RoundHalfEven(v);
  // NaN fails the comparison as well.
  if (!(r >= INT16_MIN && r <= INT16_MAX)) [[unlikely]] checked_math_detail::RaiseOverflow();
  return static_cast<Integer>(r);
}

// Error 6 past the 32-bit range (and for NaN).
inline Long Round32(double v) {
  const double r = RoundHalfEven(v);
  if (!(r >= static_cast<double>(INT32_MIN) && r <= static_cast<double>(INT32_MAX))) [[unlikely]]
    checked_math_detail::RaiseOverflow();
  return static_cast<Long>(r);
}

// A 32-bit float quotient; a zero divisor raises error 11 (0 / 0 raises 6).
inline Single DivSingle(Single a, Single b) {
  if (b == 0.0f) [[unlikely]] {
    if (a == 0.0f) checked_math_detail::RaiseOverflow();
    checked_math_detail::RaiseDivisionByZero();
  }
  const Single q = a / b;
  if (std::isinf(q)) [[unlikely]] checked_math_detail::RaiseOverflow();
  return q;
}

// The largest integer not above v (returned as a double, may be huge).
inline double IntPart(double v) { return std::floor(v); }

}  // namespace bx
