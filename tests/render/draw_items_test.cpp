// Row painting, read back from the canvas's persistent image.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/soft/soft_gdi.h"
#include "platform/soft/picture_objects.h"
#include "render/paint_effects.h"
#include "tests/render/fake_picture.h"
#include "tests/render/row_harness.h"

namespace bx::render_test {
namespace {

using soft::MakeBitmapPicture;
using soft::MakeIconPicture;
constexpr OleColor kScribble = 0x123456;  // an RGB colour no row uses

class RowsTest : public ::testing::Test {
 protected:
  void SetUp() override { UseDistinctScheme(); }
  void TearDown() override {
    gdi::SetTraceSink({});
    gdi::ResetSysColors();
  }
};

// The band's last pixels lie past any text; the text rectangle is searched
// for the text colour.
Box BandTail(RowHarness& h, int row, int itemHeight) {
  const int w = h.canvas_width();
  return {w - 4, row * itemHeight, w, (row + 1) * itemHeight};
}
Box TextBox(RowHarness& h, int row, int itemHeight) {
  return {itemHeight + 2, row * itemHeight + 1, h.canvas_width(), (row + 1) * itemHeight};
}

// Row 0 is never selected, row 1 is the current, selected row; the state
// of the control decides their colours.
TEST_F(RowsTest, ColoursFollowSelectionEnabledFocusAndHideSelection) {
  struct Case {
    const char* name;
    bool enabled, focused, hideSelection;
    int selectedBand, selectedText, plainBand, plainText;
  };
  using namespace gdi;
  const std::vector<Case> cases = {
      {"focused", true, true, false, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_WINDOW,
       COLOR_WINDOWTEXT},
      {"focused, hide selection", true, true, true, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT,
       COLOR_WINDOW, COLOR_WINDOWTEXT},
      {"unfocused", true, false, false, COLOR_BTNFACE, COLOR_HIGHLIGHTTEXT, COLOR_WINDOW,
       COLOR_WINDOWTEXT},
      {"unfocused, hide selection", true, false, true, COLOR_WINDOW, COLOR_WINDOWTEXT,
       COLOR_WINDOW, COLOR_WINDOWTEXT},
      {"disabled, focused", false, true, false, COLOR_WINDOW, COLOR_GRAYTEXT, COLOR_WINDOW,
       COLOR_GRAYTEXT},
      {"disabled, unfocused", false, false, true, COLOR_WINDOW, COLOR_GRAYTEXT, COLOR_WINDOW,
       COLOR_GRAYTEXT},
  };
  const std::vector<int> textColours = {COLOR_WINDOWTEXT, COLOR_HIGHLIGHTTEXT, COLOR_GRAYTEXT,
                                        COLOR_BTNTEXT};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowHarness h;
    h.UseBigFont(30);
    h.container.Show();
    h.Add("HHH");
    h.Add("HHH");
    ASSERT_EQ(h.list->ItemIndex(), 1);
    h.list->LetHideSelection(ToBoolean(c.hideSelection));
    if (c.focused) h.container.FocusEnter();
    if (c.enabled) {
      ASSERT_EQ(h.list->has_focus(), c.focused);
    }
    h.list->LetEnabled(ToBoolean(c.enabled));  // repaints every row

    for (int row : {0, 1}) {
      SCOPED_TRACE(row == 0 ? "plain row" : "selected row");
      const int band = row == 0 ? c.plainBand : c.selectedBand;
      const int text = row == 0 ? c.plainText : c.selectedText;
      EXPECT_EQ(h.Uniform(BandTail(h, row, 30), Sys(band)), "");
      const auto colours = h.ColoursIn(TextBox(h, row, 30));
      EXPECT_TRUE(colours.count(Sys(text))) << "text colour " << text << " not drawn";
      for (int other : textColours) {
        if (other != text) {
          EXPECT_FALSE(colours.count(Sys(other))) << "colour " << other;
        }
      }
    }
  }
}

// Three rows of 18 pixels, painted over a scribbled canvas by Show: the
// rows paint from x = 1 (picture cells) and x = 19 (bands) rightwards and
// the area below them is cleared across the whole width.
TEST_F(RowsTest, AreasOfARowAndTheAreaBelowTheRows) {
  RowHarness h;
  h.Add("a");                  // no picture key: its cell keeps what it showed
  h.Add("b", "no such key");   // a key without a picture: a cleared, empty cell
  h.Add("c");
  h.Scribble(kScribble);
  h.container.Show();

  const int w = h.canvas_width();
  const int ht = h.canvas_height();
  ASSERT_GT(ht, 3 * 18 + 2);
  const COLORREF window = Sys(gdi::COLOR_WINDOW);
  EXPECT_EQ(h.Uniform({0, 0, 1, 3 * 18}, kScribble), "") << "column 0 belongs to no row";
  EXPECT_EQ(h.Uniform({1, 0, 19, 18}, kScribble), "") << "row 0 has no key";
  EXPECT_EQ(h.Uniform({1, 18, 19, 36}, window), "") << "row 1's cell is cleared";
  EXPECT_EQ(h.Uniform({1, 37, 19, 54}, kScribble), "") << "row 2 has no key";
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    // The band starts at x = 19; its left columns are plain band colour.
    EXPECT_EQ(h.Uniform({19, row * 18 + 1, 20, (row + 1) * 18}, window), "");
    EXPECT_EQ(h.Uniform(BandTail(h, row, 18), window), "");
  }
  EXPECT_EQ(h.Uniform({0, 3 * 18 + 1, w, ht}, window), "") << "below the rows";
  // What the user sees is the canvas.
  EXPECT_EQ(h.container.Pixel(0, 5) & 0xFFFFFF, kScribble);
  EXPECT_EQ(h.container.Pixel(w / 2, ht - 2) & 0xFFFFFF, window);
}

TEST_F(RowsTest, NothingIsPaintedWhileNotShown) {
  RowHarness h;
  h.Add("a", "k");
  h.Add("b");
  h.Scribble(kScribble);
  h.list->LetEnabled(kFalse);       // each of these repaints a shown list
  Integer row = 0;
  h.list->LetText(row, u"changed");
  h.list->LetImageKey(row, u"other");
  EXPECT_EQ(h.Uniform({0, 0, h.canvas_width(), h.canvas_height()}, kScribble), "");

  h.container.Show();
  h.container.Hide();
  h.Scribble(kScribble);
  h.list->LetEnabled(kTrue);
  EXPECT_EQ(h.Uniform({0, 0, h.canvas_width(), h.canvas_height()}, kScribble), "");
}

TEST_F(RowsTest, AnEmptyListIsClearedEvenWhileNotShown) {
  const COLORREF window = Sys(gdi::COLOR_WINDOW);
  {
    RowHarness h;
    h.Scribble(kScribble);
    h.list->LetEnabled(kTrue);  // a repaint of the hidden, empty list
    EXPECT_EQ(h.Uniform({0, 0, h.canvas_width(), h.canvas_height()}, window), "");
  }
  {
    // Deleting the last row of a shown list leaves a blank canvas.
    RowHarness h;
    h.container.Show();
    h.Add("only");
    h.list->Delete(0);
    EXPECT_EQ(h.Uniform({0, 0, h.canvas_width(), h.canvas_height()}, window), "");
  }
}

// Changing one row's text repaints that row and the area below the rows,
// and leaves the other rows' old painting alone.
TEST_F(RowsTest, SingleRowRepaintLeavesTheOtherRows) {
  RowHarness h;
  h.container.Show();
  h.Add("a");
  h.Add("b");
  h.Add("c");
  h.Scribble(kScribble);
  Integer row = 1;
  h.list->LetText(row, u"B");

  const int w = h.canvas_width();
  const COLORREF window = Sys(gdi::COLOR_WINDOW);
  EXPECT_EQ(h.Uniform({0, 0, w, 18}, kScribble), "") << "row 0";
  // The fills of row 1 include their far corner, so they also cover row 2's
  // first line; the rest of row 2 keeps the scribble.
  EXPECT_EQ(h.Uniform({0, 37, w, 54}, kScribble), "") << "row 2";
  EXPECT_EQ(h.Uniform({w - 4, 18, w, 37}, window), "") << "row 1's band";
  EXPECT_NE(h.Ink({21, 19, w, 36}, window), (Box{0, 0, 0, 0})) << "row 1's text";
  EXPECT_EQ(h.Uniform({0, 55, w, h.canvas_height()}, window), "") << "below the rows";
}

TEST_F(RowsTest, RowHeightThatOverflowsPaintsNothing) {
  RowHarness h;
  h.container.Show();
  h.Add("a");
  h.Add("b");
  h.Scribble(kScribble);
  Integer tooTall = 32767;
  h.list->LetItemHeight(tooTall);
  EXPECT_EQ(h.Uniform({0, 0, h.canvas_width(), h.canvas_height()}, kScribble), "");
}

// Centring a picture in its cell: the worked examples in an 18 x 18 cell at
// left 1, top 36 (the third row), where sizes that convert to fractions of a
// pixel round ties to even and a picture larger than the cell is cut from
// its top-left corner; and a 24-pixel picture in a 31-pixel cell of the
// second row, whose x (4.5) and y (34.5) both round to the even neighbour.
TEST_F(RowsTest, PicturesAreCentredOrCutInTheirCell) {
  struct Case {
    const char* name;
    Long himetric;  // width and height
    Integer itemHeight;
    int row;
    Box placed;
  };
  const std::vector<Case> cases = {
      {"15.987 pixels", 423, 18, 2, {2, 37, 18, 53}},
      {"15 pixels", PixelsToHimetric(15), 18, 2, {2, 38, 17, 53}},
      {"20 pixels", PixelsToHimetric(20), 18, 2, {1, 36, 19, 54}},
      {"24 pixels, ties", 635, 31, 1, {4, 34, 28, 58}},
  };
  // Each source pixel has its own colour, so a shifted copy shows.
  auto SourceColour = [](int x, int y) -> COLORREF {
    return gdi::RGB(10 * x + 5, 10 * y + 5, 0x40);
  };
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) pixels.push_back(SourceColour(x, y));
  PictureRef source = MakeBitmapPicture(24, 24, pixels);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowHarness h;
    Integer itemHeight = c.itemHeight;
    h.list->LetItemHeight(itemHeight);
    h.container.Show();
    PictureRef picture = std::make_shared<FakePicture>(kPicTypeBitmap, source->Handle(),
                                                       c.himetric, c.himetric, 0, source);
    h.list->AddImage(u"p", picture);
    for (int row = 0; row < c.row; ++row) h.Add("row");
    h.Add("pictured", "p");
    const COLORREF window = Sys(gdi::COLOR_WINDOW);
    const int top = c.row * c.itemHeight;
    for (int y = top; y < top + c.itemHeight; ++y) {
      for (int x = 1; x < 1 + c.itemHeight; ++x) {
        const bool inside = x >= c.placed.left && x < c.placed.right && y >= c.placed.top &&
                            y < c.placed.bottom;
        const COLORREF expected =
            inside ? SourceColour(x - c.placed.left, y - c.placed.top) : window;
        ASSERT_EQ(h.At(x, y), expected) << "at " << x << "," << y;
      }
    }
  }
}

// The picture cell shows the row's picture with the mask colour and the
// icon's own transparent pixels letting the cleared cell show through.
TEST_F(RowsTest, RowPicturesAreTransparentWhereTheyHaveTheMaskColour) {
  RowHarness h;
  h.container.Show();
  const COLORREF window = Sys(gdi::COLOR_WINDOW);
  // Bitmap: a 16 x 16 square, magenta but for a 4 x 4 blue centre.
  std::vector<std::uint32_t> bits(16 * 16, 0xFF00FF);
  for (int y = 6; y < 10; ++y)
    for (int x = 6; x < 10; ++x) bits[y * 16 + x] = 0xFF0000;
  PictureRef bitmap = MakeBitmapPicture(16, 16, bits);
  h.list->AddImage(u"bmp", bitmap);
  h.Add("bitmap", "bmp");
  // 16 x 16 in an 18 x 18 cell: placed at (2, 1).
  EXPECT_EQ(h.Uniform({8, 7, 12, 11}, 0xFF0000), "");
  EXPECT_EQ(h.Uniform({1, 0, 19, 7}, window), "");
  EXPECT_EQ(h.Uniform({1, 11, 19, 18}, window), "");

  // A different mask colour makes the magenta opaque.
  h.list->LetMaskColor(0x00FF00);
  EXPECT_EQ(h.At(2, 1), 0xFF00FFu);
  EXPECT_EQ(h.At(17, 16), 0xFF00FFu);
  EXPECT_EQ(h.At(1, 0), window);

  // Taking the key away repaints the row but leaves its cell as it was.
  Integer row = 0;
  h.list->LetImageKey(row, u"");
  EXPECT_EQ(h.At(2, 1), 0xFF00FFu);
  EXPECT_EQ(h.Uniform({8, 7, 12, 11}, 0xFF0000), "");
}

// A picture with a palette of its own has it used for the painting in
// place of the painter's halftone palette: to translate the mask colour,
// and in every working context when the raster operations paint.
TEST_F(RowsTest, RowPictureIsPaintedWithItsOwnPalette) {
  RowHarness h;
  h.container.Show();
  const gdi::HPALETTE own = gdi::CreateHalftonePalette(0);
  PictureRef bitmap = MakeBitmapPicture(4, 4, std::vector<std::uint32_t>(16, 0xFF0000));
  PictureRef withPalette = std::make_shared<FakePicture>(
      kPicTypeBitmap, bitmap->Handle(), PixelsToHimetric(4), PixelsToHimetric(4), own, bitmap);
  h.list->AddImage(u"pal", withPalette);
  std::vector<gdi::Handle> selected;
  gdi::SetTraceSink([&](const gdi::TraceCall& c) {
    const std::string name = c.name;
    if (name == "SelectPalette" || name == "OleTranslateColor") selected.push_back(c.object);
  });
  h.Add("row", "pal");
  // The row is painted when its lines are looked at.
  EXPECT_EQ(h.At(8, 8), 0xFF0000u);
  gdi::SetTraceSink({});
  ASSERT_NE(h.list->painter_object(), nullptr);
  const gdi::HPALETTE halftone = h.list->painter_object()->halftone_palette();
  EXPECT_GT(std::count(selected.begin(), selected.end(), own), 0);
  EXPECT_EQ(std::count(selected.begin(), selected.end(), halftone), 0);
  gdi::DeleteObject(own);
}

TEST_F(RowsTest, IconsKeepTheirOwnTransparency) {
  RowHarness h;
  Integer tall = 34;
  h.list->LetItemHeight(tall);
  h.container.Show();
  // 32 x 32: the top half is transparent by the icon's mask, the bottom
  // half opaque red with one opaque row in the mask colour.
  std::vector<std::uint32_t> pixels(32 * 32, 0x0000FF);
  std::vector<bool> transparent(32 * 32, false);
  for (int i = 0; i < 32 * 16; ++i) transparent[i] = true;
  for (int x = 0; x < 32; ++x) pixels[20 * 32 + x] = 0xFF00FF;
  PictureRef icon = MakeIconPicture(32, 32, pixels, transparent);
  h.list->AddImage(u"icon", icon);
  h.Add("icon", "icon");
  // 32.01 pixels wide and 32 high in a 34-pixel cell: centred at
  // x = 1 + (34 - 32.01) / 2, rounded to 2, and y = (34 - 32) / 2 = 1.
  const COLORREF window = Sys(gdi::COLOR_WINDOW);
  EXPECT_EQ(h.Uniform({1, 0, 35, 17}, window), "") << "transparent half";
  EXPECT_EQ(h.Uniform({2, 17, 34, 21}, 0x0000FF), "") << "opaque half";
  EXPECT_EQ(h.Uniform({1, 21, 35, 22}, window), "") << "opaque pixels of the mask colour";
  EXPECT_EQ(h.Uniform({2, 22, 34, 33}, 0x0000FF), "");
}

// A picture the painter refuses leaves the cell cleared and the row's text
// is still drawn; the painter is made on the first row picture and released
// when the control ends.
TEST_F(RowsTest, PainterErrorSkipsThePictureButNotTheText) {
  RowHarness h;
  h.container.Show();
  h.Add("no picture");
  EXPECT_EQ(h.list->painter_object(), nullptr);

  PictureRef bitmap = MakeBitmapPicture(4, 4, std::vector<std::uint32_t>(16, 0xFF0000));
  PictureRef metafile = std::make_shared<FakePicture>(
      kPicTypeMetafile, bitmap->Handle(), PixelsToHimetric(4), PixelsToHimetric(4), 0, bitmap);
  h.list->AddImage(u"meta", metafile);
  h.Scribble(kScribble);
  h.Add("refused", "meta");
  const COLORREF window = Sys(gdi::COLOR_WINDOW);
  EXPECT_EQ(h.Uniform({1, 18, 19, 36}, window), "");
  EXPECT_NE(h.Ink({21, 19, h.canvas_width(), 36}, Sys(gdi::COLOR_BTNFACE)),
            (Box{0, 0, 0, 0}));
  ASSERT_NE(h.list->painter_object(), nullptr);

  const size_t palettes = gdi::LiveObjectCount(gdi::OBJ_PAL);
  h.Terminate();
  EXPECT_EQ(h.list->painter_object(), nullptr);
  EXPECT_EQ(gdi::LiveObjectCount(gdi::OBJ_PAL), palettes - 1);
}

class RowTextTest : public RowsTest {
 protected:
  // The ink of row 0's text after setting it, on its plain band.
  Box InkOf(RowHarness& h, const BStr& text) {
    Integer row = 0;
    h.list->LetText(row, text);
    return h.Ink(TextBox(h, 0, 30), Sys(gdi::COLOR_WINDOW));
  }
  void Prepare(RowHarness& h) {
    h.UseBigFont(30);
    h.Add("x");
    h.Add("y");  // added while hidden: no row is selected
    h.container.Show();
  }
};

TEST_F(RowTextTest, TextStopsAtItsFirstNul) {
  RowHarness h;
  Prepare(h);
  const Box plain = InkOf(h, u"AB");
  EXPECT_EQ(InkOf(h, BStr(u"AB\0WWWW", 7)), plain);
}

TEST_F(RowTextTest, AmpersandIsDrawnAsItself) {
  RowHarness h;
  Prepare(h);
  const Box without = InkOf(h, u"AB");
  const Box with = InkOf(h, u"A&B");
  EXPECT_GT(with.right, without.right + 5) << "the ampersand takes room of its own";
  EXPECT_GT(InkOf(h, u"&").right, 0);
}

// A text wider than the band stays on one line and runs to the canvas's
// edge.
TEST_F(RowTextTest, WideTextIsCutAtTheCanvasEdge) {
  RowHarness h;
  Prepare(h);
  const Box shortInk = InkOf(h, u"HW");
  const Box wideInk = InkOf(h, BStr(200, u'W'));
  EXPECT_EQ(wideInk.top, shortInk.top);
  EXPECT_EQ(wideInk.bottom, shortInk.bottom);
  EXPECT_GE(wideInk.right, h.canvas_width() - 3);
}

}  // namespace
}  // namespace bx::render_test
