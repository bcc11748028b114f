// The control at the ends of its ranges: a full list of 32767 rows, a canvas
// at its 32767-pixel limit, row heights of 0, negative and 32767 pixels,
// hostile texts and pictures of 0 x 0 and 4096 x 4096 pixels. Nothing may
// crash, rows are never lost or changed, and the children stay inside
// 16-bit positions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/list_view.h"
#include "platform/soft/picture_objects.h"
#include "platform/soft/property_bag_file.h"
#include "tests/reliability/reliability_fixture.h"

namespace bx::testing {
namespace {

constexpr Integer kEnd = 35, kHome = 36, kDown = 40, kPageDown = 34, kPageUp = 33, kF2 = 113;

TEST(FullList, HoldsExactly32767RowsAndRefusesTheNext) {
  BoundaryHost h(200, 100, /*show=*/false);
  for (int i = 0; i < 32767; ++i) h.lv().Add(u"r", u"", ToBStr(std::to_string(i)));
  ASSERT_EQ(h.lv().Count(), 32767);

  h.lv().Add(u"one too many", u"", u"extra");
  EXPECT_EQ(h.lv().Count(), 32767);
  EXPECT_EQ(h.lv().rows().back().Tag, u"32766") << "the last row is still the 32767th";
  h.ExpectWhole("after the refused add");

  // Shown, navigated to both ends, and one row removed: the rows past the
  // 16-bit canvas are still reachable as the current row.
  h.host.Show();
  h.host.FocusEnter();
  h.host.Key(kEnd, 0);
  EXPECT_EQ(h.lv().ItemIndex(), 32766);
  h.ExpectWhole("at the end");
  h.host.Key(kPageUp, 0);
  h.host.Key(kHome, 0);
  EXPECT_EQ(h.lv().ItemIndex(), 0);
  h.lv().Delete(-1);
  EXPECT_EQ(h.lv().Count(), 32766);
  EXPECT_EQ(h.lv().rows().front().Tag, u"1");
  h.ExpectWhole("after a delete");

  // With room again, one add is taken.
  h.lv().Add(u"fits", u"", u"again");
  EXPECT_EQ(h.lv().Count(), 32767);
}

TEST(CanvasLimit, AListOfExactly32767PixelsIsFullyReachable) {
  BoundaryHost h(200, 100);
  Integer height = 7;
  h.lv().LetItemHeight(height);
  for (int i = 0; i < 4681; ++i) h.lv().Add(u"row");  // 4681 x 7 = 32767
  EXPECT_EQ(h.Canvas().height, 32767);

  h.host.FocusEnter();
  h.host.Key(kEnd, 0);
  ASSERT_EQ(h.lv().ItemIndex(), 4680);
  const double top = h.Canvas().top;
  EXPECT_GE(top + 4680 * 7, 0) << "the last row starts inside the window";
  EXPECT_LE(top + 32767, 100) << "the last row ends inside the window";
  h.ExpectWhole("at the last row");

  // One row more does not fit the 16-bit canvas: the canvas keeps its size,
  // the row is kept and becomes current.
  h.lv().Add(u"past the limit");
  EXPECT_EQ(h.lv().Count(), 4682);
  EXPECT_EQ(h.Canvas().height, 32767);
  EXPECT_EQ(h.lv().ItemIndex(), 4681);
  h.ExpectWhole("past the limit");
}

// Row heights the control takes without a range check: every operation still
// runs without a fault, keeps the rows, and the value survives a save.
TEST(RowHeight, ZeroNegativeAndLargestHeightsAreHarmless) {
  for (Integer value : {Integer{0}, Integer{-1}, Integer{-18}, Integer{-32768}, Integer{32767},
                        Integer{16384}}) {
    SCOPED_TRACE(value);
    soft::PropertyBagFile bag;
    {
      BoundaryHost h(200, 100);
      Integer v = value;
      h.lv().LetItemHeight(v);
      for (const char16_t* text : {u"one", u"two", u"three"}) h.lv().Add(text);
      h.host.FocusEnter();
      h.host.Click(50, 5);
      for (Integer key : {kDown, kEnd, kPageUp, kPageDown, kHome, kF2}) h.host.Key(key, 0);
      h.lv().StartLabelEdit();
      h.host.Type(u"edited");
      h.host.Key(13, 0);
      h.host.Wheel(50, 50, -3);
      h.host.Resize(150, 80);
      h.host.Resize(0, 0);
      h.host.Resize(300, 200);
      h.lv().Delete(1);
      h.ExpectWhole("after using the list");
      EXPECT_EQ(h.lv().Count(), 2);
      EXPECT_EQ(h.lv().ItemHeight(), value);
      h.host.WriteProperties(bag);
    }
    BoundaryHost loaded(200, 100, /*show=*/false);
    soft::PropertyBagFile again = soft::PropertyBagFile::Parse(bag.ToText(), "bag");
    loaded.host.ReadProperties(again);
    EXPECT_EQ(loaded.lv().ItemHeight(), value);
  }
}

// Texts a host may pass: each is kept exactly, through an add, a write, the
// editor and a sort, however the drawing services take it.
TEST(HostileTexts, AreKeptExactlyThroughEveryPath) {
  const struct {
    const char* name;
    BStr text;
  } kCases[] = {
      {"a megabyte", BStr(1 << 20, u'x')},
      {"NUL characters", BStr(u"a\0b\0", 4)},
      {"only a NUL", BStr(1, u'\0')},
      {"a lone high surrogate", BStr(u"x") + char16_t(0xD83D) + u"y"},
      {"a lone low surrogate", BStr(1, char16_t(0xDE00))},
      {"surrogates the wrong way round", BStr{char16_t(0xDE00), char16_t(0xD83D)}},
      {"outside the ANSI code page", u"\u4E2D\u6587 \u0416 \u05D0 \U0001F600 \uFFFF"},
      {"an empty text", BStr()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BoundaryHost h(200, 100);
    h.lv().Add(u"before");
    h.lv().Add(c.text, u"", u"tag");
    Integer index = 1;
    EXPECT_TRUE(h.lv().Text(index) == c.text);

    BStr changed = c.text + u"!";
    h.lv().LetText(index, changed);
    EXPECT_TRUE(h.lv().Text(index) == changed);
    h.lv().LetText(index, c.text);

    // The editor shows the text and a commit without typing keeps it.
    BStr seen;
    bool seen_event = false;
    h.on_event = [&](DispId id, std::span<Variant> args) {
      if (id == kEvAfterLabelEdit) {
        seen = ToText(args[1].Deref());
        seen_event = true;
      }
    };
    h.lv().LetSelected(index, kTrue);
    h.lv().StartLabelEdit();
    EXPECT_TRUE(h.Editor().text == c.text);
    Boolean cancel = kFalse;
    h.lv().EndLabelEdit(cancel);
    EXPECT_TRUE(seen_event);
    EXPECT_TRUE(seen == c.text);
    h.on_event = nullptr;

    h.lv().LetSorted(kTrue);
    EXPECT_EQ(h.lv().Count(), 2);
    bool found = false;
    for (const ItemRecord& r : h.lv().rows()) found = found || (r.Tag == u"tag" && r.Text == c.text);
    EXPECT_TRUE(found) << "the row and its text survive sorting";
    h.ExpectWhole("after sorting");

    h.lv().Delete(0);
    h.lv().Delete(0);
    EXPECT_EQ(h.lv().Count(), 0);
  }
}

PictureRef SolidBitmap(int width, int height, std::uint32_t colour) {
  return soft::MakeBitmapPicture(
      width, height, std::vector<std::uint32_t>(static_cast<size_t>(width) * height, colour));
}

TEST(Pictures, EmptyAndHugePicturesArePaintedIntoTheirCells) {
  BoundaryHost h(200, 100);
  PictureRef empty = SolidBitmap(0, 0, 0);
  PictureRef huge = SolidBitmap(4096, 4096, 0x0000FF);  // red
  h.lv().AddImage(u"empty", empty);
  h.lv().AddImage(u"huge", huge);
  h.lv().Add(u"nothing to show", u"empty");
  h.lv().Add(u"a big picture", u"huge");
  h.lv().Add(u"unknown key", u"missing");
  Integer current = 0;
  h.lv().LetSelected(current, kTrue);  // repaints
  h.host.Resize(300, 120);
  h.ExpectWhole("after painting");
  EXPECT_EQ(h.lv().Count(), 3);
  // The huge picture is drawn inside the second row's cell (x 1 ... 19,
  // y 18 ... 36): its middle shows the picture's colour, and the row below
  // is left alone.
  EXPECT_EQ(h.host.CanvasPixel(10, 27), 0x0000FFu);
  EXPECT_NE(h.host.CanvasPixel(10, 45), 0x0000FFu);

  // Replacing the images and painting again with both sizes.
  h.lv().ChangeImages(Variant(u"huge"));
  Integer height = 40;
  h.lv().LetItemHeight(height);
  h.host.Resize(200, 100);
  h.ExpectWhole("after a taller row");
}

}  // namespace
}  // namespace bx::testing

namespace bx::testing {
namespace {

// Positions no window system reports are refused by the container with a
// clear error, even in the middle of a thumb drag, and change nothing.
TEST(HostilePositions, AreRefusedBeforeTheyReachAChild) {
  BoundaryHost h(200, 100);
  for (int i = 0; i < 50; ++i) h.lv().Add(u"row");
  const soft::ChildState bar = h.VBar();
  ASSERT_TRUE(bar.visible);
  // A press on the thumb, just below the upper arrow, starts a drag.
  const double x = bar.left + bar.width / 2, y = bar.top + 17 + 4;
  h.host.Mouse(soft::MouseKind::Down, kLeftButton, 0, x, y);
  const int value = h.VBar().value;
  for (double bad : {-1.79769e308, 1e10, std::nan("")}) {
    SCOPED_TRACE(bad);
    try {
      h.host.Mouse(soft::MouseKind::Move, kLeftButton, 0, x, bad);
      ADD_FAILURE() << "accepted";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), ErrorCode::InvalidProcedureCall);
      EXPECT_NE(std::string(e.what()).find("Mouse"), std::string::npos) << e.what();
    }
    EXPECT_EQ(h.VBar().value, value);
  }
  h.host.Mouse(soft::MouseKind::Up, kLeftButton, 0, x, y);
  h.ExpectWhole("after the refused moves");
}

}  // namespace
}  // namespace bx::testing
