// The row geometry at the edges of its arithmetic: the row under a press at
// row boundaries, above the canvas and with heights of 0 and below; the
// 16-bit tops and bottoms where they leave the range; the page size; the two
// row widths and their rounding; the editor's place; the rows a canvas shows.
#include "control/row_geometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/error_of.h"

namespace bx {
namespace {

using testing_support::ErrorOf;

// Runs op and checks the error it raises, or its result when it raises none.
template <typename T>
void ExpectResult(const std::string& what, const std::function<T()>& op, int error, T expected) {
  T got{};
  EXPECT_EQ(ErrorOf([&] { got = op(); }), error) << what;
  if (error == 0) {
    EXPECT_EQ(got, expected) << what;
  }
}

TEST(RowGeometry, RowAtYAtRowBoundariesAboveTheCanvasAndForOddHeights) {
  const struct {
    Integer height;
    Single y;
    int error;
    Integer row;
  } cases[] = {
      {18, 0.0f, 0, 0},
      {18, 17.99f, 0, 0},
      {18, 18.0f, 0, 1},
      {18, 32759.5f, 0, 1819},     // inside the last row of a full 16-bit canvas
      {18, -0.5f, 0, -1},          // above the canvas: the integer part is the floor
      {18, -18.0f, 0, -1},
      {18, -18.5f, 0, -2},
      {1, 32767.0f, 0, 32767},
      {1, 32768.0f, 6, 0},         // a row past the 16-bit range
      {18, 1e30f, 6, 0},
      {-18, 18.0f, 0, -1},         // negative heights count rows upwards
      {-18, -36.0f, 0, 2},
      {0, 5.0f, 11, 0},            // no height: the division fails
      {0, 0.0f, 6, 0},             // 0 / 0
  };
  for (const auto& c : cases) {
    const RowGeometry g{c.height};
    ExpectResult<Integer>("y " + std::to_string(c.y) + " height " + std::to_string(c.height),
                          [&] { return g.RowAtY(c.y); }, c.error, c.row);
  }
}

TEST(RowGeometry, SixteenBitTopsAndBottomsFailWhereTheyLeaveTheRange) {
  const struct {
    Integer height, row;
    bool fits;
    int topError;
    Integer top;
    int bottomError;
    Integer bottom;
  } cases[] = {
      {18, 1819, true, 0, 32742, 0, 32760},
      {18, 1820, true, 0, 32760, 6, 0},     // the top fits, the bottom does not
      {18, 1821, false, 6, 0, 6, 0},
      {32767, 0, true, 0, 0, 0, 32767},
      {32767, 1, true, 0, 32767, 6, 0},
      {16384, 2, false, 6, 0, 6, 0},
      {-32768, 1, true, 0, -32768, 6, 0},
      {-18, 1820, true, 0, -32760, 6, 0},
      {-18, 1821, false, 6, 0, 6, 0},
      {0, 32767, true, 0, 0, 0, 0},
      {18, -1, true, 0, -18, 0, 0},         // no current row: one row above the top
  };
  for (const auto& c : cases) {
    const std::string what = "row " + std::to_string(c.row) + " height " + std::to_string(c.height);
    const RowGeometry g{c.height};
    EXPECT_EQ(g.TopFits16(c.row), c.fits) << what;
    ExpectResult<Integer>(what + " top", [&] { return g.Top16(c.row); }, c.topError, c.top);
    ExpectResult<Integer>(what + " bottom", [&] { return g.Bottom16(c.row); }, c.bottomError,
                          c.bottom);
  }
}

TEST(RowGeometry, PageRowsAreTheCeilingOfTheRowsInViewLessTwo) {
  const struct {
    Integer viewport, height;
    int error;
    Integer rows;
  } cases[] = {
      {100, 20, 0, 3}, {110, 20, 0, 4}, {83, 18, 0, 3},  {90, 18, 0, 3},
      {20, 20, 0, -1}, {10, 20, 0, -1}, {0, 20, 0, -2},  {100, -20, 0, -7},
      {100, 0, 11, 0}, {0, 0, 6, 0},
  };
  for (const auto& c : cases) {
    const RowGeometry g{c.height};
    ExpectResult<Integer>(
        "viewport " + std::to_string(c.viewport) + " height " + std::to_string(c.height),
        [&] { return g.PageRows(c.viewport); }, c.error, c.rows);
  }
}

// Add's width is one pixel wider than Delete's; both round halves to even,
// and each leaves the 16-bit range at its own text width.
TEST(RowGeometry, RowWidthsRoundHalvesToEvenAndOverflowApart) {
  const struct {
    Integer height;
    Single textWidth;
    int error;
    Integer width;
    int deleteError;
    Integer deleteWidth;
  } cases[] = {
      {18, 0.0f, 0, 21, 0, 20},
      {18, 0.5f, 0, 22, 0, 20},         // 21.5 and 20.5
      {18, 1.5f, 0, 22, 0, 22},         // 22.5 and 21.5
      {0, 0.0f, 0, 3, 0, 2},
      {-18, 10.0f, 0, -5, 0, -6},
      {18, 32746.0f, 0, 32767, 0, 32766},
      {18, 32747.0f, 6, 0, 0, 32767},   // Add's width overflows first
      {18, 32748.0f, 6, 0, 6, 0},
      {32767, 0.0f, 6, 0, 6, 0},
  };
  for (const auto& c : cases) {
    const std::string what =
        "text " + std::to_string(c.textWidth) + " height " + std::to_string(c.height);
    const RowGeometry g{c.height};
    ExpectResult<Integer>(what, [&] { return g.RowWidth(c.textWidth); }, c.error, c.width);
    ExpectResult<Integer>(what + " (Delete)", [&] { return g.DeleteRowWidth(c.textWidth); },
                          c.deleteError, c.deleteWidth);
  }
}

TEST(RowGeometry, TheEditorLiesOverTheTextPartUpToTheBar) {
  const RowGeometry::Placement at = RowGeometry{18}.Editor(54, 200.0f, 17.0f);
  EXPECT_EQ(at.left, 19.0f);
  EXPECT_EQ(at.top, 54.0f);
  EXPECT_EQ(at.width, 200.0f - 19.0f - 17.0f);
  EXPECT_EQ(at.height, 18.0f);
  // A height with no band position left fails before any place is given.
  EXPECT_EQ(ErrorOf([] { (void)RowGeometry{32767}.Editor(0, 200.0f, 0.0f); }), 6);
}

TEST(RowGeometry, RowsOnCanvasAreThoseStartingAboveItsLastLine) {
  const struct {
    Integer height;
    Single canvasHeight;
    Long rows, onCanvas;
  } cases[] = {
      {18, 108.0f, 10, 6},   // rows 0 ... 5 end exactly at the last line
      {18, 108.5f, 10, 7},   // a part line counts
      {18, 109.0f, 10, 7},
      {18, 0.0f, 10, 1},     // an empty canvas still has one line
      {18, 32767.0f, 32767, 1821},
      {18, 1000.0f, 3, 3},
      {0, 100.0f, 10, 10},   // every row starts at the top
      {-18, 100.0f, 10, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RowGeometry{c.height}.RowsOnCanvas(c.canvasHeight, c.rows), c.onCanvas)
        << "height " << c.height << " canvas " << c.canvasHeight << " rows " << c.rows;
  }
}

}  // namespace
}  // namespace bx
