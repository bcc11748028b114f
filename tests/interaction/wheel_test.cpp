// The mouse wheel over the list: each notch moves the view by three rows
// (3 x ItemHeight canvas pixels) through the vertical bar's Value, clamped to
// the bar's range, whatever the bar's SmallChange (a fifth of its range).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "tests/interaction/list_fixture.h"

namespace bx::testing {
namespace {

struct WheelCase {
  const char* what;
  int rows;
  Integer item_height;
  int start_value;           // the bar's Value before the wheel
  int notches;               // positive: away from the user (up)
  int expected_value;        // -1: the bar's Max
};

class Wheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(Wheel, MovesThreeRowsPerNotchClampedToTheBar) {
  const WheelCase& c = GetParam();
  ListHost h(200, 100);
  h.lv().LetItemHeight(const_cast<Integer&>(c.item_height));
  h.AddRows(c.rows);
  const int max = h.VBar().max;
  ASSERT_TRUE(h.VBar().visible);
  ASSERT_GT(max, 0);
  h.host.ScrollBar("VScroll1").SetValue(static_cast<Integer>(c.start_value < 0 ? max : c.start_value));
  h.host.Wheel(50, 50, c.notches);
  const int expected = c.expected_value < 0 ? max : c.expected_value;
  EXPECT_EQ(h.VBar().value, expected);
  EXPECT_EQ(h.Canvas().top, -expected) << "the canvas follows the bar";
}

INSTANTIATE_TEST_SUITE_P(
    Notches, Wheel,
    ::testing::Values(
        // 500 rows of 18: SmallChange is about 1,800; one notch is still 54.
        WheelCase{"down one notch", 500, 18, 0, -1, 54},
        WheelCase{"down three notches", 500, 18, 0, -3, 162},
        WheelCase{"up one notch", 500, 18, 540, 1, 486},
        WheelCase{"up past the top", 500, 18, 30, 1, 0},
        WheelCase{"down past the end", 500, 18, -1, -2, -1},
        WheelCase{"taller rows", 40, 30, 0, -1, 90},
        WheelCase{"few rows: the end is near", 8, 18, 0, -5, -1}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(WheelEvents, ARowHeightOfZeroFallsBackToThreeSmallChanges) {
  ListHost h(200, 100);
  h.AddRows(500);
  Integer zero = 0;
  h.lv().LetItemHeight(zero);
  const int small = h.VBar().small_change;
  h.host.ScrollBar("VScroll1").SetValue(0);
  h.host.Wheel(50, 50, -1);
  EXPECT_EQ(h.VBar().value, std::min(3 * small, h.VBar().max));
}

}  // namespace
}  // namespace bx::testing
