#include "platform/runtime/checked_math.h"

#include <cmath>
#include <cstdint>

#include "platform/runtime/errors.h"

namespace bx {
namespace {

[[noreturn]] void Overflow() { Raise(ErrorCode::Overflow); }

Integer Fit16(std::int64_t v) {
  if (v < INT16_MIN || v > INT16_MAX) Overflow();
  return static_cast<Integer>(v);
}

Long Fit32(std::int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) Overflow();
  return static_cast<Long>(v);
}

}  // namespace

Integer Add16(Integer a, Integer b) { return Fit16(std::int64_t{a} + b); }
Integer Sub16(Integer a, Integer b) { return Fit16(std::int64_t{a} - b); }
Integer Mul16(Integer a, Integer b) { return Fit16(std::int64_t{a} * b); }
Integer Neg16(Integer a) { return Fit16(-std::int64_t{a}); }
Integer Narrow16(Long a) { return Fit16(a); }

Long Add32(Long a, Long b) { return Fit32(std::int64_t{a} + b); }
Long Sub32(Long a, Long b) { return Fit32(std::int64_t{a} - b); }
Long Mul32(Long a, Long b) { return Fit32(std::int64_t{a} * b); }

double RoundHalfEven(double v) { return std::nearbyint(v); }  // default mode: to nearest even

Integer Round16(double v) {
  if (std::isnan(v)) Overflow();
  double r = RoundHalfEven(v);
  if (r < INT16_MIN || r > INT16_MAX) Overflow();
  return static_cast<Integer>(r);
}

Long Round32(double v) {
  if (std::isnan(v)) Overflow();
  double r = RoundHalfEven(v);
  if (r < static_cast<double>(INT32_MIN) || r > static_cast<double>(INT32_MAX)) Overflow();
  return static_cast<Long>(r);
}

Single DivSingle(Single a, Single b) {
  if (b == 0.0f) {
    if (a == 0.0f) Overflow();
    Raise(ErrorCode::DivisionByZero);
  }
  Single q = a / b;
  if (std::isinf(q)) Overflow();
  return q;
}

double IntPart(double v) { return std::floor(v); }

}  // namespace bx
