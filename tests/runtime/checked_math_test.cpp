/*
 * Pins the results and error numbers of the arithmetic helpers at the edges of their ranges.
 * Operations that may fail run inside ErrorOf, which gives the number of the raised error or 0, so
 * successes and failures can share a table. Overflow is expected as error 6.
 */
#include "platform/runtime/checked_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/runtime/errors.h"
#include "tests/support/error_of.h"

namespace bx {
namespace {

using testing_support::ErrorOf;

TEST(CheckedMath, SixteenBitOperationsAtTheirBoundaries) {
  struct Case {
    const char* what;
    std::function<Integer()> op;
    int error;
    Integer expected;
  };
  const Case cases[] = {
      {"32766 + 1", [] { return Add16(32766, 1); }, 0, 32767},
      {"32767 + 1", [] { return Add16(32767, 1); }, 6, 0},
      {"-32768 + -1", [] { return Add16(-32768, -1); }, 6, 0},
      {"-32767 - 1", [] { return Sub16(-32767, 1); }, 0, -32768},
      {"-32768 - 1", [] { return Sub16(-32768, 1); }, 6, 0},
      {"1820 * 18", [] { return Mul16(1820, 18); }, 0, 32760},
      {"1821 * 18", [] { return Mul16(1821, 18); }, 6, 0},
      {"-1 * -32768", [] { return Mul16(-1, -32768); }, 6, 0},
      {"-(-32768)", [] { return Neg16(-32768); }, 6, 0},
      {"-(32767)", [] { return Neg16(32767); }, 0, -32767},
      {"narrow 32768", [] { return Narrow16(32768); }, 6, 0},
      {"narrow -32768", [] { return Narrow16(-32768); }, 0, -32768},
  };
  for (const Case& c : cases) {
    Integer got = 0;
    // The result is assigned inside the closure, so after an error it is still 0 and is not
    // compared.
    EXPECT_EQ(ErrorOf([&] { got = c.op(); }), c.error) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(got, c.expected) << c.what;
    }
  }
}

TEST(CheckedMath, RoundingIsToNearestWithTiesToEven) {
  // Ties go to the even neighbour: 1.5 and 2.5 both give 2. That keeps -32768.5 in range, as it
  // rounds to -32768.
  const std::pair<double, Integer> cases[] = {
      {0.5, 0},    {1.5, 2},         {2.5, 2},          {-0.5, 0},       {-1.5, -2},
      {2.0065, 2}, {37.5, 38},       {36.5, 36},        {15.987, 16},    {32767.49, 32767},
      {-32768.5, -32768},
  };
  for (auto [in, out] : cases) EXPECT_EQ(Round16(in), out) << in;
  EXPECT_EQ(ErrorOf([] { Round16(32767.5); }), 6);   // ties to even: 32768
  EXPECT_EQ(ErrorOf([] { Round16(-32769); }), 6);
  EXPECT_EQ(ErrorOf([] { Round16(std::nan("")); }), 6);
  EXPECT_EQ(Round32(2147483647.4), 2147483647);
  // A tie between an odd and an even number; the even one, 2147483648, no longer fits.
  EXPECT_EQ(ErrorOf([] { Round32(2147483647.5); }), 6);
  EXPECT_EQ(ErrorOf([] { Add32(2147483647, 1); }), 6);
}

TEST(CheckedMath, SingleDivisionFailsOnZero) {
  EXPECT_FLOAT_EQ(DivSingle(83, 18), 83.0f / 18.0f);
  EXPECT_EQ(ErrorOf([] { DivSingle(10, 0); }), 11);
  // Zero by zero reports overflow, unlike 10 by zero, which gives 11.
  EXPECT_EQ(ErrorOf([] { DivSingle(0, 0); }), 6);
  EXPECT_EQ(IntPart(4.61), 4);
  // Rounds down rather than towards zero, which would give 0.
  EXPECT_EQ(IntPart(-0.5), -1);
}

}  // namespace
}  // namespace bx
