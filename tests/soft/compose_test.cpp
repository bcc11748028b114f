// What the host sees and what the control tells the container: mouse
// routing over a scrolled canvas, the persistent image (box fills at their
// edges, growing and shrinking), the composed client area, the device
// context, the lifecycle and the records a host reads, and PNG snapshots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/gdi/soft/soft_gdi.h"
#include "platform/runtime/variant.h"
#include "tests/soft/fake_control.h"
#include "tests/support/error_of.h"

namespace bx::soft::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;
std::uint32_t Sys(int index) { return gdi::GetSysColor(index) & 0xFFFFFF; }

// --- mouse routing -------------------------------------------------------------------

TEST(SoftMouse, ReachesTheScrolledCanvasInItsOwnCoordinates) {
  Host h;
  h.canvas().Move(0, -36, 183, 180);
  h.box.FocusEnter();
  h.Take();
  h.box.Mouse(MouseKind::Down, kLeftButton, kShiftMask, 5, 10);
  h.box.Mouse(MouseKind::Move, kLeftButton, 0, 190, 95);  // over the corner: captured
  h.box.Mouse(MouseKind::Up, kLeftButton, 0, 190, 95);
  h.box.Mouse(MouseKind::Move, 0, 0, 30.5, 20.25);
  EXPECT_THAT(h.Take(), ElementsAre("Picture1.MouseDown(1,1,5,46)", "Picture1.MouseMove(1,0,190,131)",
                                    "Picture1.MouseUp(1,0,190,131)", "Picture1.MouseMove(0,0,30.5,56.25)"));
}

TEST(SoftMouse, TheEditorAndTheBarsLieOverTheCanvas) {
  Host h;
  h.vbar().SetMax(10);
  h.editor().SetVisible(true);  // at (20, 40) in the canvas, 100 x 18
  h.box.FocusEnter();
  h.Take();
  h.box.Click(30, 45);   // on the editor: it takes the focus, the canvas sees no press
  h.box.Click(190, 75);  // on the vertical bar's down arrow
  h.box.Click(190, 95);  // on the corner
  h.box.Click(10, 10);   // on the canvas
  EXPECT_THAT(h.Take(), ElementsAre("Picture1.LostFocus", "Text1.GotFocus", "VScroll1.Change(1)",
                                    "Text1.LostFocus", "Picture1.GotFocus",
                                    "Picture1.MouseDown(1,0,10,10)", "Picture1.MouseUp(1,0,10,10)"));
  h.canvas().SetVisible(false);  // the editor goes with it, and so does the focus
  EXPECT_THAT(h.Take(), ElementsAre("Picture1.LostFocus"));
  h.box.Click(30, 45);
  EXPECT_THAT(h.Take(), IsEmpty());
}

TEST(SoftMouse, ADoubleClickIsDownUpDblClickUp) {
  Host h;
  h.box.FocusEnter();
  h.Take();
  h.box.DblClick(12, 7);
  EXPECT_THAT(h.Take(), ElementsAre("Picture1.MouseDown(1,0,12,7)", "Picture1.MouseUp(1,0,12,7)",
                                    "Picture1.DblClick", "Picture1.MouseUp(1,0,12,7)"));
}

TEST(SoftMouse, DisabledChildrenAndADisabledControlGetNoInput) {
  Host h;
  h.box.FocusEnter();
  h.Take();
  h.canvas().SetEnabled(false);
  h.box.Click(10, 10);
  h.box.Key(40, 0);
  h.canvas().SetEnabled(true);
  h.box.SetEnabled(false);
  h.box.Click(10, 10);
  EXPECT_THAT(h.Take(), ElementsAre("Picture1.LostFocus"));
}

// --- the persistent image ----------------------------------------------------------------

// A box fill paints both corner points: columns 2 ... 5 and lines 3 ... 7.
TEST(SoftPictureBox, FillBoxPaintsBothCornersWhicheverWayRound) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "corners reversed" : "corners in order");
    Host h;
    if (reversed) h.canvas().FillBox(5, 7, 2, 3, kRed);
    else h.canvas().FillBox(2, 3, 5, 7, kRed);
    const std::uint32_t window = Sys(gdi::COLOR_WINDOW);
    for (auto [x, y] : {std::pair{2, 3}, {5, 3}, {2, 7}, {5, 7}, {3, 5}})
      EXPECT_EQ(h.box.CanvasPixel(x, y), kRed) << x << "," << y;
    for (auto [x, y] : {std::pair{1, 3}, {6, 3}, {2, 2}, {2, 8}, {6, 8}})
      EXPECT_EQ(h.box.CanvasPixel(x, y), window) << x << "," << y;
  }
}

TEST(SoftPictureBox, FillBoxTakesSystemColoursAndStopsAtTheImageEdge) {
  Host h;
  h.canvas().FillBox(190, 90, 400, 400, 0x8000000D);  // COLOR_HIGHLIGHT
  EXPECT_EQ(h.box.CanvasPixel(199, 99), Sys(gdi::COLOR_HIGHLIGHT));
  EXPECT_EQ(h.box.CanvasPixel(189, 99), Sys(gdi::COLOR_WINDOW));
  h.canvas().FillBox(-5, -5, 0, 0, kBlue);
  EXPECT_EQ(h.box.CanvasPixel(0, 0), kBlue);
  EXPECT_EQ(h.box.CanvasPixel(1, 0), Sys(gdi::COLOR_WINDOW));
  h.canvas().Cls();
  EXPECT_EQ(h.box.CanvasPixel(0, 0), Sys(gdi::COLOR_WINDOW));
  EXPECT_EQ(h.box.CanvasPixel(199, 99), Sys(gdi::COLOR_WINDOW));
  EXPECT_THROW(h.box.CanvasPixel(200, 0), RuntimeError);
}

TEST(SoftPictureBox, GrowingKeepsTheOldImageAndShrinkingCropsIt) {
  Host h;
  h.canvas().FillBox(0, 0, 199, 99, kGreen);
  h.canvas().Move(0, 0, 300, 150);
  EXPECT_EQ(h.box.CanvasPixel(0, 0), kGreen);
  EXPECT_EQ(h.box.CanvasPixel(199, 99), kGreen);
  EXPECT_EQ(h.box.CanvasPixel(200, 99), Sys(gdi::COLOR_WINDOW));
  EXPECT_EQ(h.box.CanvasPixel(299, 149), Sys(gdi::COLOR_WINDOW));
  h.canvas().Move(0, 0, 50, 50);
  h.canvas().Move(0, 0, 100, 100);
  EXPECT_EQ(h.box.CanvasPixel(49, 49), kGreen);
  EXPECT_EQ(h.box.CanvasPixel(50, 49), Sys(gdi::COLOR_WINDOW));
  EXPECT_EQ(h.box.CanvasPixel(49, 50), Sys(gdi::COLOR_WINDOW));
}

// 32767 x 32767 pixels would take 4 GB: a size past the largest bitmap is
// refused with error 7 before anything changes, the image kept.
TEST(SoftPictureBox, AnImageLargerThanABitmapMayBeIsRefused) {
  using testing_support::ErrorOf;
  Host h;
  h.canvas().FillBox(0, 0, 199, 99, kGreen);
  h.canvas().Move(0, 0, 300, 150);  // an image exists and has grown
  EXPECT_EQ(ErrorOf([&] { h.canvas().Move(0, 0, 32767, 32767); }), 7);
  EXPECT_EQ(h.canvas().Width(), 300);
  EXPECT_EQ(h.canvas().Height(), 150);
  EXPECT_EQ(h.box.CanvasPixel(199, 99), kGreen);
  EXPECT_EQ(ErrorOf([&] { h.canvas().Move(0, 0, 300, 32767); }), 0);  // within the limit
}

TEST(SoftPictureBox, TheDeviceContextDrawsInTheCanvasFontAndForeColor) {
  Host h;
  IPictureBox& c = h.canvas();
  c.SetForeColor(0x80000008);  // COLOR_WINDOWTEXT
  c.SetForeColor(kRed);
  const gdi::HDC dc = c.hDC();
  EXPECT_EQ(gdi::GetTextColor(dc), kRed);
  EXPECT_EQ(gdi::GetBkMode(dc), gdi::TRANSPARENT);
  gdi::SIZE size;
  gdi::GetTextExtentPoint32W(dc, u"Hello", 5, &size);
  EXPECT_GT(size.cx, 0);
  EXPECT_EQ(c.TextWidth(u"Hello"), size.cx);
  // The widest line, whichever break ends the lines and wherever it is.
  for (const char16_t* text : {u"Hello\r\nab", u"ab\rHello", u"ab\nHello\n", u"\r\nHello\r",
                               u"ab\n\rHello", u"\n\nHello"})
    EXPECT_EQ(c.TextWidth(text), size.cx) << ToUtf8(text);
  EXPECT_EQ(c.TextWidth(u"\r\n\n"), 0);
  // The font is shared: a change to it shows in the next measurement.
  c.Font()->SetSize(24);
  EXPECT_GT(c.TextWidth(u"Hello"), size.cx);
  EXPECT_THROW(c.SetForeColor(0x80001234), RuntimeError);
  EXPECT_EQ(c.ForeColor(), kRed);
}

// --- composing ---------------------------------------------------------------------------------

TEST(SoftCompose, TheCanvasShowsAtItsPlaceUnderTheBarsTheCornerAndTheEditor) {
  Host h;
  h.canvas().Move(0, -36, 250, 180);
  h.canvas().FillBox(0, 0, 249, 179, kGreen);
  h.canvas().FillBox(10, 36, 10, 36, kRed);
  h.box.SetAmbientFont(std::make_shared<Font>(u"MS Sans Serif", 8.25));
  const Image shown = h.box.Compose();
  EXPECT_EQ(shown.width, 200);
  EXPECT_EQ(shown.height, 100);
  EXPECT_EQ(shown.at(10, 0), kRed);        // canvas (10, 36) at client (10, 0)
  EXPECT_EQ(shown.at(100, 50), kGreen);
  EXPECT_NE(shown.at(190, 40), kGreen);    // the vertical bar
  EXPECT_NE(shown.at(100, 90), kGreen);    // the horizontal bar
  EXPECT_NE(shown.at(195, 95), kGreen);    // the corner
  EXPECT_EQ(h.box.Pixel(10, 0), kRed);

  h.editor().SetVisible(true);  // over the canvas at (20, 40 - 36)
  EXPECT_EQ(h.box.Pixel(60, 12), Sys(gdi::COLOR_WINDOW));
  h.hbar().SetVisible(false);
  h.vbar().SetVisible(false);
  h.box.Control("Command1");
  dynamic_cast<IVisualControl&>(h.box.Control("Command1")).SetVisible(false);
  EXPECT_EQ(h.box.Pixel(190, 40), kGreen);
  EXPECT_EQ(h.box.Pixel(195, 95), kGreen);
  h.canvas().Move(0, 0, 50, 50);  // the client area shows its background around it
  EXPECT_EQ(h.box.Pixel(100, 70), Sys(gdi::COLOR_BTNFACE));
  EXPECT_THROW(h.box.Pixel(200, 0), RuntimeError);
}

// A bar shows each change of what it is drawn from (its range and value,
// a pressed arrow, the system colours) at once, and back as it was, the
// pixels it showed before.
TEST(SoftCompose, TheBarsShowEachChangeOfTheirLookAtOnce) {
  Host h;
  IScrollBar& bar = h.vbar();
  bar.SetMax(100);
  bar.SetValue(0);
  const Image before = h.box.Compose();
  auto bar_pixels = [&](const Image& image) {
    std::vector<std::uint32_t> px;
    for (int y = 0; y < 83; ++y)
      for (int x = 183; x < 200; ++x) px.push_back(image.at(x, y));
    return px;
  };
  auto count = [&](std::uint32_t colour) {
    const std::vector<std::uint32_t> px = bar_pixels(h.box.Compose());
    return std::count(px.begin(), px.end(), colour);
  };
  bar.SetValue(100);  // the thumb at the other end
  EXPECT_NE(bar_pixels(h.box.Compose()), bar_pixels(before));
  bar.SetValue(0);
  EXPECT_EQ(bar_pixels(h.box.Compose()), bar_pixels(before));

  gdi::SetSysColorValue(gdi::COLOR_SCROLLBAR, kRed);
  EXPECT_GT(count(kRed), 100);
  gdi::SetSysColorValue(gdi::COLOR_3DDKSHADOW, kGreen);  // the buttons' outer edge
  EXPECT_GT(count(kGreen), 10);
  gdi::ResetSysColors();
  EXPECT_EQ(count(kRed) + count(kGreen), 0);
  EXPECT_EQ(h.box.Compose().pixels, before.pixels);

  h.box.Mouse(MouseKind::Down, kLeftButton, 0, 191, 5);  // the up arrow, pressed
  const Image pressed = h.box.Compose();
  EXPECT_NE(bar_pixels(pressed), bar_pixels(before));
  h.box.Mouse(MouseKind::Up, kLeftButton, 0, 191, 5);
  bar.SetValue(0);
  EXPECT_EQ(h.box.Compose().pixels, before.pixels);
}

TEST(SoftCompose, TheFocusedEditorShowsItsSelectionAndCaret) {
  Host h;
  ITextBox& t = h.editor();
  t.SetVisible(true);
  t.SetText(u"WWWW");
  t.SetSelLength(4);
  auto highlighted = [&] {
    const Image shown = h.box.Compose();
    int n = 0;
    for (int y = 40; y < 58; ++y)
      for (int x = 20; x < 120; ++x) n += shown.at(x, y) == Sys(gdi::COLOR_HIGHLIGHT);
    return n;
  };
  EXPECT_EQ(highlighted(), 0);  // not focused: no selection shown
  t.SetFocus();
  EXPECT_GT(highlighted(), 0);
  t.SetSelStart(0);
  EXPECT_EQ(highlighted(), 0);
  // The caret: a dark line at the text's start.
  const Image shown = h.box.Compose();
  int dark = 0;
  for (int y = 40; y < 58; ++y) dark += shown.at(20 + 1, y) == Sys(gdi::COLOR_WINDOWTEXT);
  EXPECT_GT(dark, 5);
}

TEST(SoftCompose, OnChangedTellsTheHostWhenSomethingVisibleMayHaveChanged) {
  Host h;
  int calls = 0;
  h.box.on_changed = [&] { ++calls; };
  h.vbar().SetMax(10);
  h.vbar().SetValue(4);
  h.canvas().hDC();
  h.editor().SetVisible(true);
  EXPECT_GE(calls, 4);
}

// --- lifecycle and records -----------------------------------------------------------------------

TEST(SoftContainerRecords, LifecycleNoticesReachTheControlAndResizeSetsTheClientSize) {
  Host h;
  h.box.Initialize();
  h.box.InitProperties();
  h.box.Resize(300, 120);
  h.box.Show();
  h.box.Hide();
  h.box.Terminate();
  EXPECT_THAT(h.Take(), ElementsAre("Initialize", "InitProperties", "Resize(300x120)", "Show",
                                    "Hide", "Terminate"));
  EXPECT_EQ(h.box.control(), nullptr);
  // The children are released by the control: their events reach nothing.
  h.canvas().Move(0, 0, 10, 10);
  EXPECT_THAT(h.Take(), IsEmpty());
  EXPECT_THROW(h.box.Resize(-1, 5), RuntimeError);
  EXPECT_THROW(h.box.Show(), RuntimeError);
}

TEST(SoftContainerRecords, NoticesMessagesAndEventsAreRecordedAndForwarded) {
  Host h;
  h.box.PropertyChanged(u"ItemHeight");
  h.box.PropertyChanged(u"Font");
  EXPECT_THAT(h.box.changed(), ElementsAre(u"ItemHeight", u"Font"));

  std::vector<BStr> shown;
  h.box.on_message = [&](BStrView text) { shown.emplace_back(text); };
  h.box.MsgBox(u"Container and Picturebox in mismatching scalemode");
  EXPECT_THAT(h.box.messages(), ElementsAre(u"Container and Picturebox in mismatching scalemode"));
  EXPECT_EQ(shown, h.box.messages());

  h.box.on_event = [&](DispId id, std::span<Variant> args) {
    EXPECT_EQ(id, 1);
    ASSERT_EQ(args.size(), 1u);
    args[0].AssignThroughRef(Variant::FromBool(true));
  };
  Boolean cancel = kFalse;
  Variant args[] = {Variant(Variant::RefBool{&cancel})};
  h.box.RaiseEvent(1, args);
  EXPECT_EQ(cancel, kTrue);
}

TEST(SoftContainerRecords, TheAmbientFontIsANewObjectEachTime) {
  SoftContainer box(10, 10);
  FontRef a = box.AmbientFont(), b = box.AmbientFont();
  EXPECT_NE(a, b);
  EXPECT_EQ(ToUtf8(a->Name()), "MS Sans Serif");
  EXPECT_DOUBLE_EQ(a->Size(), 8.25);
  box.SetAmbientFont(std::make_shared<Font>(u"Arial", 12, true));
  FontRef c = box.AmbientFont();
  EXPECT_EQ(ToUtf8(c->Name()), "Arial");
  EXPECT_TRUE(c->Bold());
  EXPECT_NE(c, box.AmbientFont());
}

TEST(SoftContainerRecords, StateAndChildrenByName) {
  Host h;
  h.vbar().SetMax(80);
  h.vbar().SetValue(12);
  const ChildState s = h.box.State("vscroll1");
  EXPECT_TRUE(s.visible);
  EXPECT_EQ(s.max, 80);
  EXPECT_EQ(s.value, 12);
  EXPECT_EQ(s.left, 183);
  EXPECT_EQ(h.box.State("tmrEdit").interval, 500);
  EXPECT_THROW(h.box.State("List1"), RuntimeError);
  EXPECT_EQ(h.box.FindControl("nothing"), nullptr);
  const auto all = h.box.Controls();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_TRUE(all[5]->IsTimer());
  EXPECT_EQ(all[1]->Name(), "Text1");
}

// --- PNG ------------------------------------------------------------------------------------------

TEST(SoftPng, WritesTheComposedImageAndReportsFailuresClearly) {
  Host h;
  h.canvas().FillBox(0, 0, 0, 0, kRed);
  const std::string dir = std::string(BX_BINARY_DIR) + "/soft_png_test";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/shot.png";
  std::string error;
  ASSERT_TRUE(SavePng(h.box.Compose(), path, &error)) << error;

  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str()));
  read.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(read));
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(read.width, 200u);
  EXPECT_EQ(read.height, 100u);
  EXPECT_EQ(rgb[0], 0xFF);  // red at (0, 0)
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 0);

  EXPECT_FALSE(SavePng(h.box.Compose(), dir + "/missing/folder/shot.png", &error));
  EXPECT_THAT(error, ::testing::HasSubstr("missing/folder/shot.png"));
  EXPECT_FALSE(SavePng(Image{}, path, &error));
  EXPECT_THAT(error, ::testing::HasSubstr("empty"));
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "shot.png") << "left behind: " << entry.path();
}

}  // namespace
}  // namespace bx::soft::testing
