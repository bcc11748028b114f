// The children's own behaviour: Resize and Change raised synchronously and
// only on a real change, refused values, scroll bars under the mouse and the
// wheel, timers on the virtual clock, the text box's editing keys, and the
// members a control reaches by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/runtime/dispatch.h"
#include "platform/runtime/variant.h"
#include "tests/soft/fake_control.h"
#include "tests/support/error_of.h"

namespace bx::soft::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using testing_support::ErrorOf;

// --- Move and Resize ------------------------------------------------------------

TEST(SoftPictureBox, MoveRaisesResizeBeforeReturningOnlyWhenTheSizeChanges) {
  Host h;
  h.canvas().Move(0, -36, 250, 180);
  h.control->Note("returned");
  EXPECT_THAT(h.Take(), ElementsAre("Picture1.Resize(250x180)", "returned"));
  h.canvas().Move(-10, -50);  // a pure move
  h.canvas().Move(-10, -50, 250, 180);
  EXPECT_THAT(h.Take(), IsEmpty());
  EXPECT_EQ(h.canvas().Left(), -10);
  EXPECT_EQ(h.canvas().Top(), -50);
  h.canvas().SetHeight(90);
  EXPECT_THAT(h.Take(), ElementsAre("Picture1.Resize(250x90)"));
  EXPECT_EQ(h.canvas().ScaleWidth(), 250);
  EXPECT_EQ(h.canvas().ScaleHeight(), 90);
}

// A paint put off runs before the image is used; renewing it tells the
// container as putting it off did, keeps it waiting (a growth it is kept
// over follows the renewal's word), and does nothing when none waits.
TEST(SoftPictureBox, ARenewedDeferredPaintWaitsOnAndTellsTheContainer) {
  Host h;
  int notices = 0, runs = 0;
  IPictureBox& box = h.canvas();
  box.Cls();  // the image is made
  h.box.on_changed = [&] { ++notices; };
  EXPECT_FALSE(box.RenewDeferredPaint(true));
  EXPECT_EQ(notices, 0);
  box.DeferPaint([&](int, int) { ++runs; return true; }, false);
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(box.RenewDeferredPaint(true));
  EXPECT_EQ(notices, 2);
  box.Move(0, 0, 200, 150);  // kept over the growth, as the renewal said
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(box.RenewDeferredPaint(false));
  box.Move(0, 0, 200, 160);  // no longer
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(box.RenewDeferredPaint(false));
  box.DeferPaint([&](int, int) { ++runs; return true; });
  box.RunDeferredPaint();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(box.RenewDeferredPaint());
}

TEST(SoftPictureBox, RefusedSizesChangeNothing) {
  Host h;
  EXPECT_EQ(ErrorOf([&] { h.canvas().Move(5, 5, -1, 10); }), 380);
  EXPECT_EQ(ErrorOf([&] { h.canvas().Move(5, 5, 10, 32768); }), 380);
  EXPECT_EQ(ErrorOf([&] { h.canvas().SetWidth(std::numeric_limits<float>::quiet_NaN()); }), 380);
  EXPECT_EQ(h.canvas().Left(), 0);
  EXPECT_EQ(h.canvas().Width(), 200);
  EXPECT_EQ(h.canvas().Height(), 100);
  EXPECT_THAT(h.Take(), IsEmpty());
  h.canvas().Move(0, 0, 200, 32767);  // the largest size is taken
  EXPECT_EQ(h.canvas().Height(), 32767);
}

// A box resized while nobody draws into it or reads it may put its bitmap's
// resizing off: whatever the steps (growing, shrinking, each way, past the
// storage it has, with the background colour changing on the way), the
// image ends as resizing at every step leaves it.
TEST(SoftPictureBox, ResizesPutOffGiveTheImageOfResizingAtEveryStep) {
  struct Step {
    Single width, height;
    gdi::COLORREF window = 0;  // a new window colour (the background) first
  };
  // Each case starts by growing the box, which gives its storage room.
  const std::vector<Step> cases[] = {
      {{390, 290}, {150, 120}, {150, 60}, {250, 130}},      // what a shrink cut stays cut
      {{390, 290}, {190, 60}, {250, 130, 0x0000FF}, {300, 200}},  // another background
      {{260, 140}, {180, 3000}, {120, 2990, 0x00FF00}, {400, 3100}},  // past the storage
      {{390, 290}, {0, 90}, {210, 110}},                    // no width: 1 pixel wide
  };
  for (const bool deferred : {true, false}) {
    gdi::SetDeferredPainting(deferred);
    for (size_t c = 0; c < std::size(cases); ++c) {
      SCOPED_TRACE(std::string(deferred ? "deferred, case " : "at once, case ") + std::to_string(c));
      // `read` looks at the image after every step; the other box does not.
      auto run = [&](bool read) {
        gdi::ResetSysColors();
        Host h;
        SoftPictureBox& box = dynamic_cast<SoftPictureBox&>(h.canvas());
        box.Cls();
        box.FillBox(0, 10, 190, 30, 0x336699);
        box.FillBox(120, 50, 199, 99, 0xCC9933);
        for (const Step& step : cases[c]) {
          if (step.window) gdi::SetSysColorValue(gdi::COLOR_WINDOW, step.window);
          box.Move(0, 0, step.width, step.height);
          if (read) (void)box.Pixels(0, 1);
        }
        const gdi::PixelView view = box.Pixels();
        // The last step grew the box: its far corner is the background now.
        const size_t corner =
            static_cast<size_t>(box.image_height() - 1) * view.stride_pixels + box.image_width() - 1;
        EXPECT_EQ(view.pixels[corner], gdi::GetSysColor(gdi::COLOR_WINDOW));
        std::vector<std::uint32_t> image;
        for (int y = 0; y < box.image_height(); ++y)
          for (int x = 0; x < box.image_width(); ++x)
            image.push_back(view.pixels[static_cast<size_t>(y) * view.stride_pixels + x]);
        return std::make_pair(std::make_pair(box.image_width(), box.image_height()), image);
      };
      const auto stepwise = run(true);
      const auto putOff = run(false);
      EXPECT_EQ(putOff.first, stepwise.first);
      EXPECT_TRUE(putOff.second == stepwise.second);
    }
  }
  gdi::SetDeferredPainting(true);
  gdi::ResetSysColors();
}

TEST(SoftPictureBox, ScaleConversions) {
  Host h;
  struct Case {
    Single value;
    Integer from, to;
    Single x, y;
  };
  const Case cases[] = {
      {10, kScalePixels, kScaleTwips, 150, 150},
      {150, kScaleTwips, kScalePixels, 10, 10},
      {96, kScalePixels, kScaleInches, 1, 1},
      {4, kScalePixels, kScalePoints, 3, 3},
      {96, kScalePixels, kScaleMillimeters, 25.4f, 25.4f},
      {96, kScalePixels, kScaleCentimeters, 2.54f, 2.54f},
      {2540, kScaleHimetric, kScalePixels, 96, 96},
      {16, kScalePixels, kScaleCharacters, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    EXPECT_FLOAT_EQ(h.canvas().ScaleX(c.value, c.from, c.to), c.x);
    EXPECT_FLOAT_EQ(h.canvas().ScaleY(c.value, c.from, c.to), c.y);
  }
  EXPECT_EQ(ErrorOf([&] { h.canvas().ScaleX(1, 9, kScalePixels); }), 5);
  EXPECT_EQ(ErrorOf([&] { h.canvas().ScaleY(1, kScalePixels, -1); }), 5);
}

// --- scroll bars ----------------------------------------------------------------------

TEST(SoftScrollBar, ValueRaisesChangeBeforeReturningOnlyWhenItChanges) {
  Host h;
  h.vbar().SetMax(80);
  h.vbar().SetValue(30);
  h.control->Note("returned");
  h.vbar().SetValue(30);
  EXPECT_THAT(h.Take(), ElementsAre("VScroll1.Change(30)", "returned"));
}

TEST(SoftScrollBar, AValueOutsideTheRangeIsRefused) {
  Host h;
  h.vbar().SetMax(80);
  h.vbar().SetValue(10);
  h.Take();
  EXPECT_EQ(ErrorOf([&] { h.vbar().SetValue(81); }), 380);
  EXPECT_EQ(ErrorOf([&] { h.vbar().SetValue(-1); }), 380);
  EXPECT_EQ(h.vbar().Value(), 10);
  EXPECT_THAT(h.Take(), IsEmpty());
  EXPECT_EQ(ErrorOf([&] { h.vbar().SetSmallChange(0); }), 380);
  EXPECT_EQ(ErrorOf([&] { h.vbar().SetLargeChange(-5); }), 380);
}

// A bar whose range shrinks below its value moves the value to the new end
// and raises Change, so that what it shows can always be reached.
TEST(SoftScrollBar, MaxDroppingBelowTheValueClampsItAndRaisesChange) {
  Host h;
  h.vbar().SetMax(80);
  h.vbar().SetValue(60);
  h.Take();
  h.vbar().SetMax(17);
  EXPECT_EQ(h.vbar().Value(), 17);
  h.vbar().SetMax(50);  // growing again leaves the value alone
  h.vbar().SetMin(20);
  EXPECT_EQ(h.vbar().Value(), 20);
  EXPECT_THAT(h.Take(), ElementsAre("VScroll1.Change(17)", "VScroll1.Change(20)"));
}

// The vertical bar of the test form: 17 x 83 at (183, 0), so its arrows
// are 17 pixels long and its track runs from 17 to 66.
TEST(SoftScrollBar, ArrowsStepBySmallChangeAndTheTrackByLargeChange) {
  Host h;
  IScrollBar& bar = h.vbar();
  bar.SetMax(100);
  bar.SetSmallChange(3);
  bar.SetLargeChange(20);
  h.Take();
  h.box.Click(190, 75);  // down arrow
  h.box.Click(190, 75);
  h.box.Click(190, 5);   // up arrow
  EXPECT_THAT(h.Take(), ElementsAre("VScroll1.Change(3)", "VScroll1.Change(6)",
                                    "VScroll1.Change(3)"));
  h.box.Click(190, 60);  // the track below the thumb
  EXPECT_THAT(h.Take(), ElementsAre("VScroll1.Change(23)"));
  bar.SetValue(100);
  h.Take();
  h.box.Click(190, 75);  // at the end: no change
  h.box.Click(190, 20);  // the track above the thumb
  EXPECT_THAT(h.Take(), ElementsAre("VScroll1.Change(80)"));
}

TEST(SoftScrollBar, DraggingTheThumbRaisesScrollThenOneChangeOnRelease) {
  Host h;
  IScrollBar& bar = h.vbar();
  bar.SetMax(100);
  bar.SetLargeChange(100);
  h.Take();
  const auto* soft = dynamic_cast<SoftScrollBar*>(&bar);
  ASSERT_NE(soft, nullptr);
  const SoftScrollBar::Layout l = soft->Measure();
  ASSERT_GT(l.thumb_length, 0);
  const double grab = l.thumb_start + l.thumb_length / 2.0;
  const int room = l.track_length - l.thumb_length;
  h.box.Mouse(MouseKind::Down, kLeftButton, 0, 190, grab);
  h.box.Mouse(MouseKind::Move, kLeftButton, 0, 190, grab + room / 2.0);
  h.box.Mouse(MouseKind::Move, kLeftButton, 0, 150, grab + room * 2.0);  // off the bar: captured
  h.box.Mouse(MouseKind::Up, kLeftButton, 0, 150, grab + room * 2.0);
  const auto log = h.Take();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].rfind("VScroll1.Scroll(", 0), 0u) << log[0];
  EXPECT_EQ(log[1], "VScroll1.Scroll(100)");
  EXPECT_EQ(log[2], "VScroll1.Change(100)");
  EXPECT_EQ(bar.Value(), 100);
}

TEST(SoftScrollBar, TheWheelScrollsTheVerticalBarByThreeSmallChanges) {
  Host h;
  h.vbar().SetMax(20);
  h.vbar().SetSmallChange(2);
  h.Take();
  h.box.Wheel(50, 50, -1);  // towards the user: down
  h.box.Wheel(50, 50, -3);
  h.box.Wheel(50, 50, 1);
  EXPECT_THAT(h.Take(), ElementsAre("VScroll1.Change(6)", "VScroll1.Change(12)",
                                    "VScroll1.Change(18)", "VScroll1.Change(20)",
                                    "VScroll1.Change(14)"));
  h.vbar().SetVisible(false);
  h.box.Wheel(50, 50, 1);
  EXPECT_THAT(h.Take(), IsEmpty());
}

// --- timers -------------------------------------------------------------------------------

TEST(SoftTimer, FiresOncePerIntervalOfTheVirtualClock) {
  Host h;
  h.timer().SetEnabled(true);
  h.box.Advance(499);
  EXPECT_THAT(h.Take(), IsEmpty());
  EXPECT_EQ(h.box.NextTimerDue(), 500);
  h.box.Advance(1);
  h.box.Advance(1200);
  EXPECT_THAT(h.Take(), ElementsAre("tmrEdit.Timer@500", "tmrEdit.Timer@1000",
                                    "tmrEdit.Timer@1500"));
  EXPECT_EQ(h.box.now_ms(), 1700);
  EXPECT_EQ(h.box.NextTimerDue(), 2000);
}

TEST(SoftTimer, EnablingAgainRestartsTheIntervalAndAHandlerMayDisableIt) {
  Host h;
  h.timer().SetEnabled(true);
  h.box.Advance(300);
  h.timer().SetEnabled(true);
  h.box.Advance(300);
  EXPECT_THAT(h.Take(), IsEmpty());
  h.control->after["tmrEdit.Timer@800"] = [&] { h.timer().SetEnabled(false); };
  h.box.Advance(2000);
  EXPECT_THAT(h.Take(), ElementsAre("tmrEdit.Timer@800"));
  EXPECT_EQ(h.box.NextTimerDue(), -1);
}

TEST(SoftTimer, TimersDueTogetherFireInTimeThenDesignOrder) {
  FormDesign d = TestDesign();
  ChildDesign fast = Child("tmrFast", ControlKind::Timer);
  fast.interval = 100;
  ChildDesign slow = Child("tmrSlow", ControlKind::Timer);
  slow.interval = 150;
  d.push_back(fast);
  d.push_back(slow);
  Host h(d);
  h.box.Advance(300);
  EXPECT_THAT(h.Take(), ElementsAre("tmrFast.Timer@100", "tmrSlow.Timer@150", "tmrFast.Timer@200",
                                    "tmrFast.Timer@300", "tmrSlow.Timer@300"));
  EXPECT_EQ(ErrorOf([&] { h.box.Timer("tmrFast").SetInterval(-1); }), 380);
  EXPECT_EQ(ErrorOf([&] { h.box.Advance(-1); }), 5);
}

TEST(SoftTimer, TheRealClockRunsOnItsOwn) {
  Host h;
  h.box.Advance(1000);
  h.box.SetRealClock(true);
  EXPECT_GE(h.box.now_ms(), 1000);
  h.timer().SetEnabled(true);
  EXPECT_GE(h.box.NextTimerDue(), 1500);
  h.box.SetRealClock(false);
  EXPECT_GE(h.box.now_ms(), 1000);
}

// --- the text box ---------------------------------------------------------------------------

constexpr Integer kBack = 8, kEnter = 13, kEsc = 27, kEnd = 35, kHome = 36, kLeft = 37,
                  kRight = 39, kDelete = 46;

struct EditCase {
  const char* what;
  const char* text;
  Long sel_start, sel_length;
  std::vector<std::pair<Integer, Integer>> keys;  // key code, shift
  const char* typed;
  const char* result;
  Long result_start, result_length;
};

TEST(SoftTextBox, EditingKeys) {
  const EditCase cases[] = {
      {"typing replaces the whole selection", "hello", 0, 5, {{'X', 0}, {'Y', kShiftMask}}, "",
       "xY", 2, 0},
      {"backspace at the end", "hello", 5, 0, {{kBack, 0}}, "", "hell", 4, 0},
      {"backspace at the start does nothing", "hello", 0, 0, {{kBack, 0}}, "", "hello", 0, 0},
      {"home then delete", "hello", 3, 0, {{kHome, 0}, {kDelete, 0}}, "", "ello", 0, 0},
      {"delete at the end does nothing", "hello", 5, 0, {{kDelete, 0}}, "", "hello", 5, 0},
      {"delete removes the selection", "hello", 1, 3, {{kDelete, 0}}, "", "ho", 1, 0},
      {"shift+left selects backwards, typing replaces", "hello", 5, 0,
       {{kLeft, kShiftMask}, {kLeft, kShiftMask}}, "p", "help", 4, 0},
      {"left collapses a selection to its start", "hello", 1, 3, {{kLeft, 0}}, "", "hello", 1, 0},
      {"right collapses a selection to its end", "hello", 1, 3, {{kRight, 0}}, "", "hello", 4, 0},
      {"shift+home from the end selects everything", "hello", 5, 0, {{kHome, kShiftMask}}, "",
       "hello", 0, 5},
      {"end then shift+left", "hello", 0, 0, {{kEnd, 0}, {kLeft, kShiftMask}}, "", "hello", 4, 1},
      {"right at the end stays", "ab", 2, 0, {{kRight, 0}}, "", "ab", 2, 0},
      {"enter, esc and ctrl+letter insert nothing", "ab", 2, 0,
       {{kEnter, 0}, {kEsc, 0}, {'Q', kCtrlMask}}, "", "ab", 2, 0},
      {"ctrl+a selects everything", "hello", 2, 0, {{'A', kCtrlMask}}, "", "hello", 0, 5},
      {"shift+end extends from the caret", "hello", 1, 0, {{kEnd, kShiftMask}}, "", "hello", 1, 4},
      {"shift+right twice, then shift+left", "hello", 1, 0,
       {{kRight, kShiftMask}, {kRight, kShiftMask}, {kLeft, kShiftMask}}, "", "hello", 1, 1},
      {"digits, shifted digits, space and punctuation", "", 0, 0,
       {{'1', 0}, {'1', kShiftMask}, {' ', 0}, {0xBE, 0}}, "", "1! .", 4, 0},
      {"typed text goes in at the caret, control characters are dropped", "ad", 1, 0, {}, "b\rc",
       "abcd", 3, 0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    Host h;
    ITextBox& t = h.FocusedEditor(ToBStr(c.text), c.sel_start, c.sel_length);
    for (auto [key, shift] : c.keys) h.box.Key(key, shift);
    h.box.Type(ToBStr(c.typed));
    EXPECT_EQ(ToUtf8(t.Text()), c.result);
    EXPECT_EQ(t.SelStart(), c.result_start);
    EXPECT_EQ(t.SelLength(), c.result_length);
  }
}

constexpr Integer kInsert = 45;

// The clipboard keys, with the container's own clipboard: what the box and
// the clipboard hold afterwards.
struct ClipboardCase {
  const char* what;
  const char* text;
  Long sel_start, sel_length;
  const char16_t* clipboard;  // before
  std::vector<std::pair<Integer, Integer>> keys;
  const char* result;
  Long result_start, result_length;
  const char16_t* clipboard_after;
};

TEST(SoftTextBox, ClipboardKeys) {
  const ClipboardCase cases[] = {
      {"ctrl+a, ctrl+c copies everything", "hello", 2, 0, u"old", {{'A', kCtrlMask}, {'C', kCtrlMask}},
       "hello", 0, 5, u"hello"},
      {"ctrl+insert copies the selection", "hello", 1, 3, u"", {{kInsert, kCtrlMask}}, "hello", 1, 3,
       u"ell"},
      {"copying nothing keeps the clipboard", "hello", 2, 0, u"old", {{'C', kCtrlMask}}, "hello", 2,
       0, u"old"},
      {"ctrl+x cuts", "hello", 1, 3, u"", {{'X', kCtrlMask}}, "ho", 1, 0, u"ell"},
      {"shift+delete cuts", "hello", 0, 2, u"", {{kDelete, kShiftMask}}, "llo", 0, 0, u"he"},
      {"ctrl+v replaces the selection", "hello", 1, 3, u"EY", {{'V', kCtrlMask}}, "hEYo", 3, 0,
       u"EY"},
      {"shift+insert pastes at the caret", "ab", 1, 0, u"-", {{kInsert, kShiftMask}}, "a-b", 2, 0,
       u"-"},
      {"only the first line is pasted, without control characters", "", 0, 0, u"a\tb\r\nsecond",
       {{'V', kCtrlMask}}, "ab", 2, 0, u"a\tb\r\nsecond"},
      {"an empty clipboard pastes nothing", "hello", 0, 5, u"", {{'V', kCtrlMask}}, "hello", 0, 5,
       u""},
      {"cut, then paste twice", "abc", 0, 1, u"", {{'X', kCtrlMask}, {kEnd, 0}, {'V', kCtrlMask},
       {'V', kCtrlMask}}, "bcaa", 4, 0, u"a"},
      {"a pair of surrogates is copied whole", "x\xF0\x9F\x98\x80", 1, 0, u"",
       {{kEnd, kShiftMask}, {'C', kCtrlMask}}, "x\xF0\x9F\x98\x80", 1, 2, u"\U0001F600"},
      {"ctrl+alt+v is no paste", "ab", 2, 0, u"zz", {{'V', kCtrlMask | kAltMask}}, "ab", 2, 0, u"zz"},
  };
  for (const ClipboardCase& c : cases) {
    SCOPED_TRACE(c.what);
    Host h;
    ITextBox& t = h.FocusedEditor(ToBStr(c.text), c.sel_start, c.sel_length);
    BStr clipboard = c.clipboard;
    h.box.read_clipboard = [&] { return clipboard; };
    h.box.write_clipboard = [&](BStrView text) { clipboard = BStr(text); };
    for (auto [key, shift] : c.keys) h.box.Key(key, shift);
    EXPECT_EQ(ToUtf8(t.Text()), c.result);
    EXPECT_EQ(t.SelStart(), c.result_start);
    EXPECT_EQ(t.SelLength(), c.result_length);
    EXPECT_EQ(clipboard, BStr(c.clipboard_after));
  }
}

// Without a clipboard of the host's, the container keeps one of its own; a
// copy raises no Change, a cut and a paste do.
TEST(SoftTextBox, TheContainersOwnClipboardAndTheChangesItMakes) {
  Host h;
  ITextBox& t = h.FocusedEditor(u"abc", 0);
  h.box.Key('A', kCtrlMask);
  h.box.Key('C', kCtrlMask);
  h.box.Key(kEnd, 0);
  h.box.Key('V', kCtrlMask);
  EXPECT_EQ(t.Text(), u"abcabc");
  EXPECT_THAT(h.Take(), ElementsAre("Text1.KeyDown(65,2)", "Text1.KeyDown(67,2)", "Text1.KeyDown(35,0)",
                                    "Text1.KeyDown(86,2)", "Text1.Change(abcabc)"));
}

// A double click selects the word under the pointer (10 pixels a character
// here), or the run of spaces.
TEST(SoftTextBox, ADoubleClickSelectsTheWord) {
  struct Case {
    const char* text;
    double x;
    Long start, length;
  };
  const Case cases[] = {
      {"hello big world", 22, 0, 5},  {"hello big world", 78, 6, 3},
      {"hello big world", 200, 10, 5}, {"hello   world", 62, 5, 3},
      {"one", 0, 0, 3},               {"", 10, 0, 0},
  };
  auto measure = [](BStrView prefix) { return 10.0 * static_cast<double>(prefix.size()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.x));
    Host h;
    ITextBox& t = h.FocusedEditor(ToBStr(c.text), 0);
    dynamic_cast<SoftTextBox&>(t).SelectWordAt(c.x, measure);
    EXPECT_EQ(t.SelStart(), c.start);
    EXPECT_EQ(t.SelLength(), c.length);
  }
  // Through the container: a double click at the box's right end.
  Host h;
  ITextBox& t = h.FocusedEditor(u"two words", 0);
  const ChildState box = h.box.State("Text1");
  h.box.DblClick(box.left + box.width - 4, box.top + box.height / 2);
  EXPECT_EQ(t.SelStart(), 4);
  EXPECT_EQ(t.SelLength(), 5);
}

TEST(SoftTextBox, KeyDownComesBeforeTheEditAndChangeAfterIt) {
  Host h;
  h.FocusedEditor(u"ab", 2);
  h.control->key_down_hook = [&](ITextBox& box, Integer&, Integer&) {
    h.control->Note("text in KeyDown: " + ToUtf8(box.Text()));
  };
  h.box.Key('C', 0);
  h.box.Key(kLeft, 0);  // moves the caret: no Change
  EXPECT_THAT(h.Take(), ElementsAre("Text1.KeyDown(67,0)", "text in KeyDown: ab",
                                    "Text1.Change(abc)", "Text1.KeyDown(37,0)",
                                    "text in KeyDown: abc"));
}

TEST(SoftTextBox, AKeyDownHandlerCanCancelTheKeyOrCloseTheBox) {
  Host h;
  ITextBox& t = h.editor();
  t.SetVisible(true);
  t.SetText(u"ab");
  t.SetFocus();
  h.control->key_down_hook = [&](ITextBox&, Integer& key, Integer&) {
    if (key == 'X') key = 0;
    if (key == kEnter || key == 'Q') t.SetVisible(false);
  };
  h.box.Key('X', 0);
  EXPECT_EQ(ToUtf8(t.Text()), "ab");
  h.Take();
  h.box.Key('Q', 0);  // the handler hides the box: the key edits nothing
  EXPECT_EQ(ToUtf8(t.Text()), "ab");
  EXPECT_THAT(h.Take(), ElementsAre("Text1.KeyDown(81,0)", "Text1.LostFocus", "Picture1.GotFocus"));
  h.box.Key(kDelete, 0);  // now the canvas has the keys
  EXPECT_THAT(h.Take(), ElementsAre("Picture1.KeyDown(46,0)"));
}

// A host whose own text events bring the characters asks for the key alone:
// KeyDown and the editing keys still work, the character is left out.
TEST(SoftTextBox, AKeyWithoutItsCharacterStillEdits) {
  Host h;
  ITextBox& t = h.FocusedEditor(u"ab", 2);
  h.box.Key('C', 0, false);
  h.box.Key(kBack, 0, false);
  h.box.Type(u"\u00e9");
  EXPECT_EQ(t.Text(), u"a\u00e9");
  EXPECT_THAT(h.Take(), ElementsAre("Text1.KeyDown(67,0)", "Text1.KeyDown(8,0)", "Text1.Change(a)",
                                    "Text1.Change(a\u00e9)"));
}

TEST(SoftTextBox, SelectionPropertiesRefuseNegativesAndStopAtTheEnd) {
  Host h;
  ITextBox& t = h.editor();
  t.SetText(u"hello");
  EXPECT_EQ(ErrorOf([&] { t.SetSelStart(-1); }), 380);
  EXPECT_EQ(ErrorOf([&] { t.SetSelLength(-1); }), 380);
  t.SetSelStart(2);
  t.SetSelLength(100);
  EXPECT_EQ(t.SelStart(), 2);
  EXPECT_EQ(t.SelLength(), 3);
  t.SetSelStart(9);
  EXPECT_EQ(t.SelStart(), 5);
  EXPECT_EQ(t.SelLength(), 0);
  h.Take();
  t.SetText(u"hello");  // the same text: no Change, the caret goes to the start
  EXPECT_EQ(t.SelStart(), 0);
  EXPECT_THAT(h.Take(), IsEmpty());
}

// --- members by name ------------------------------------------------------------------------

TEST(SoftChildren, TheCornerAndTheBarsAnswerByName) {
  Host h;
  IControl& corner = h.box.Control("Command1");
  LetByName(corner, u"Enabled", Variant::FromBool(false));
  EXPECT_FALSE(corner.Enabled());
  Variant place[] = {Variant(183.0), Variant(83.0), Variant(25.5), Variant(25.5)};
  CallByName(corner, u"move", kInvokeMethod, place);
  EXPECT_EQ(ToDouble(GetByName(corner, u"Width")), 25.5);
  EXPECT_EQ(ToDouble(GetByName(corner, u"Top")), 83);
  Variant only_left[] = {Variant(Integer(7))};
  CallByName(corner, u"Move", kInvokeMethod, only_left);
  EXPECT_EQ(ToDouble(GetByName(corner, u"Left")), 7);
  EXPECT_EQ(ToDouble(GetByName(corner, u"Height")), 25.5);
  LetByName(corner, u"Visible", Variant::FromBool(false));
  EXPECT_FALSE(h.box.State("Command1").visible);

  EXPECT_EQ(ErrorOf([&] { GetByName(corner, u"Caption"); }), 438);
  EXPECT_EQ(ErrorOf([&] { LetByName(corner, u"Width", Variant(-3.0)); }), 380);

  IControl& bar = h.box.Control("VScroll1");
  LetByName(bar, u"Max", Variant(Integer(40)));
  LetByName(bar, u"Value", Variant(Integer(12)));
  EXPECT_EQ(h.vbar().Value(), 12);
  EXPECT_EQ(ErrorOf([&] { LetByName(bar, u"Value", Variant(Integer(41))); }), 380);
  LetByName(h.box.Control("tmrEdit"), u"Enabled", Variant::FromBool(true));
  EXPECT_TRUE(h.timer().Enabled());
}

TEST(SoftChildren, DesignsThatCannotBeBuiltAreRefusedWithTheirReason) {
  auto load = [](FormDesign d) {
    SoftContainer box(10, 10);
    try {
      box.Load(d);
    } catch (const RuntimeError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  FormDesign twice = TestDesign();
  twice.push_back(Child("picture1", ControlKind::PictureBox));
  EXPECT_THAT(load(twice), ::testing::HasSubstr("two children are named 'picture1'"));
  FormDesign orphan = TestDesign();
  orphan.push_back(Child("Text2", ControlKind::TextBox, "Picture9"));
  EXPECT_THAT(load(orphan), ::testing::HasSubstr("'Picture9' of 'Text2' does not exist"));
  FormDesign in_bar = TestDesign();
  in_bar.push_back(Child("Text2", ControlKind::TextBox, "VScroll1"));
  EXPECT_THAT(load(in_bar), ::testing::HasSubstr("picture box"));
}

}  // namespace
}  // namespace bx::soft::testing
