// Canvas geometry through the control: the canvas size for rows and widths in
// a 200 x 100 client area, the bars that follow, bringing the current row into
// view, and how far the page keys move.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/interaction/list_fixture.h"

namespace bx {
namespace {

using testing::ListHost;

struct CanvasCase {
  int rows;
  int widest;  // 0: only the narrow "Row n" texts
  double width, height;
  bool hbar, vbar;
  int hmax, vmax;
};

void Fill(ListHost& list, int rows, int widest) {
  if (rows == 0) return;
  if (widest > 0) {
    list.AddRowOfWidth(widest);
    list.AddRows(rows - 1);
  } else {
    list.AddRows(rows);
  }
}

TEST(CanvasGeometry, CanvasAndBarsForRowsAndWidthsIn200By100) {
  const std::vector<CanvasCase> cases = {
      {0, 0, 200, 100, false, false, 0, 0},
      {3, 150, 200, 100, false, false, 0, 0},
      {10, 150, 183, 180, false, true, 0, 80},
      {3, 250, 250, 83, true, false, 50, 0},
      {5, 250, 250, 100, true, true, 67, 17},
      {10, 250, 250, 180, true, true, 67, 97},
  };
  for (const CanvasCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, widest " + std::to_string(c.widest));
    for (bool shown : {false, true}) {
      SCOPED_TRACE(shown ? "shown" : "not shown");
      ListHost list(200, 100, shown);
      Fill(list, c.rows, c.widest);
      if (c.widest > 0) {
        ASSERT_EQ(list.lv().widest_item(), c.widest);
      }
      const soft::ChildState canvas = list.Canvas();
      EXPECT_EQ(canvas.width, c.width);
      EXPECT_EQ(canvas.height, c.height);
      EXPECT_EQ(list.HBar().visible, c.hbar);
      EXPECT_EQ(list.VBar().visible, c.vbar);
      if (c.hbar) {
        EXPECT_EQ(list.HBar().max, c.hmax);
      }
      if (c.vbar) {
        EXPECT_EQ(list.VBar().max, c.vmax);
      }
      EXPECT_EQ(list.Corner().visible, c.hbar && c.vbar);
    }
  }
}

TEST(CanvasGeometry, SizingPutsTheCanvasBackAtTheOriginAndLeavesTheBars) {
  ListHost list;
  Fill(list, 10, 250);
  list.host.ScrollBar("HScroll1").SetValue(30);
  list.host.ScrollBar("VScroll1").SetValue(40);
  ASSERT_EQ(list.Canvas().left, -30);
  ASSERT_EQ(list.Canvas().top, -40);

  list.host.Resize(200, 101);
  EXPECT_EQ(list.Canvas().left, 0);
  EXPECT_EQ(list.Canvas().top, 0);
  EXPECT_EQ(list.HBar().value, 30);
  EXPECT_EQ(list.VBar().value, 40);
  EXPECT_EQ(list.VBar().max, 180 - 101 + 17);
}

TEST(CanvasGeometry, EnsureVisibleScrollsOnlyARowOutsideTheWindow) {
  // Horizontal bar shown: the window is 83 pixels high.
  ListHost list;
  Fill(list, 10, 250);
  IScrollBar& vbar = list.host.ScrollBar("VScroll1");
  struct Case {
    Integer row;
    int value;  // the bar afterwards
  };
  const std::vector<Case> cases = {
      {1, 18},  // 18 to 36, above the window: to the top
      {2, 36},  // its top is the window's top
      {5, 36},  // 90 to 108, inside
      {6, 43},  // 108 to 126, below: its bottom to the window's bottom
      {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    vbar.SetValue(36);
    ASSERT_EQ(list.Canvas().top, -36);
    list.Select(c.row);
    EXPECT_EQ(vbar.Value(), c.value);
    EXPECT_EQ(list.Canvas().top, -c.value);
  }
  // A row whose bottom is the window's bottom edge counts as visible.
  vbar.SetValue(43);
  list.Select(6);
  EXPECT_EQ(vbar.Value(), 43);
}

TEST(CanvasGeometry, PageKeysMoveByThePageSize) {
  struct Case {
    int clientHeight;
    Integer itemHeight;
    int step;
  };
  // No horizontal bar, so the window is the client height.
  const std::vector<Case> cases = {
      {100, 20, 3}, {110, 20, 4}, {83, 18, 3}, {90, 18, 3},
      {20, 20, -1}, {10, 20, -1}, {0, 20, -2}, {100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("window " + std::to_string(c.clientHeight) + ", rows of " +
                 std::to_string(c.itemHeight));
    ListHost list(150, c.clientHeight);
    list.AddRows(40);
    Integer height = c.itemHeight;
    list.lv().LetItemHeight(height);
    list.host.FocusEnter();
    list.Select(20);
    list.Take();
    list.Press(34);
    EXPECT_EQ(list.lv().ItemIndex(), 20 + c.step);
    list.Select(20);
    list.Press(33);
    EXPECT_EQ(list.lv().ItemIndex(), 20 - c.step);
  }
}

TEST(CanvasGeometry, RowsPastTheSixteenBitRangeKeepTheCanvas) {
  // 33 rows of 1000 pixels need 33000 pixels: the canvas stays as it was.
  ListHost list(200, 100, false);
  Integer tall = 1000;
  list.lv().LetItemHeight(tall);
  list.AddRows(32);
  ASSERT_EQ(list.Canvas().height, 32000);
  list.lv().Add(u"one more");
  EXPECT_EQ(list.lv().Count(), 33);
  EXPECT_EQ(list.Canvas().height, 32000);
  // The rows are still there to be reached by the keys, up to the last one
  // whose place fits.
  list.host.Show();
  list.host.FocusEnter();
  list.Press(35);
  EXPECT_EQ(list.lv().ItemIndex(), 32);
}

TEST(CanvasGeometry, UserScrollingWithTheBarsMovesTheCanvasAndKeepsTheFocus) {
  ListHost list;
  list.AddRows(50);
  list.host.FocusEnter();
  list.Select(0);
  const soft::ChildState v = list.VBar();
  ASSERT_TRUE(v.visible);
  ASSERT_EQ(v.max, 50 * 18 - 100);
  const double x = v.left + v.width / 2;

  // The lower arrow steps by SmallChange, the track below the thumb by LargeChange.
  list.host.Click(x, v.height - 2);
  EXPECT_EQ(list.VBar().value, v.small_change);
  EXPECT_EQ(list.Canvas().top, -v.small_change);
  EXPECT_EQ(list.host.FocusedChild(), "Picture1");

  list.host.Click(x, v.height - 30);
  EXPECT_EQ(list.VBar().value, std::min(v.max, v.small_change + v.large_change));
  EXPECT_EQ(list.Canvas().top, -list.VBar().value);
  EXPECT_EQ(list.host.FocusedChild(), "Picture1");
  EXPECT_EQ(list.lv().ItemIndex(), 0);
}

}  // namespace
}  // namespace bx
