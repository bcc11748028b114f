// The focus orders the control relies on: EnterFocus before the child's
// GotFocus, the child's LostFocus before ExitFocus, SetFocus moving the
// focus inside the control, and a press focusing before its MouseDown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/soft/fake_control.h"
#include "tests/support/error_of.h"

namespace bx::soft::testing {
namespace {

using ::testing::ElementsAre;
using testing_support::ErrorOf;

// Pins down the order in which the software container raises focus notifications and events. Each
// test builds a fresh Host, moves the focus by entering, leaving, SetFocus, a mouse press or
// hiding a child, and compares the log with the exact sequence expected. Calling Take after the
// set-up limits the comparison to the step under test. Hooks on the fake control ask for the
// focus, or move and hide children, from inside a handler, so requests made while a change is
// still under way are covered as well.
TEST(SoftFocus, EnterRunsEnterFocusBeforeTheChildItChoseGetsOneGotFocus) {
  Host h;
  h.control->on_enter_focus = [&] {
    h.canvas().SetFocus();
    // This entry comes out ahead of Picture1.GotFocus, which shows that SetFocus inside EnterFocus
    // only chooses the child; the event waits until the handler has returned.
    h.control->Note("after SetFocus");
  };
  h.box.FocusEnter();
  EXPECT_THAT(h.Take(), ElementsAre("EnterFocus", "after SetFocus", "Picture1.GotFocus"));
  EXPECT_EQ(h.box.FocusedChild(), "Picture1");
}

// With no on_enter_focus set, the container chooses by itself. Text1 is still hidden here, so
// Picture1 gets the focus.
TEST(SoftFocus, EnterWithoutAChoiceFocusesTheFirstChildThatCanTakeIt) {
  Host h;
  h.box.FocusEnter();
  EXPECT_THAT(h.Take(), ElementsAre("EnterFocus", "Picture1.GotFocus"));
  h.box.FocusEnter();  // already inside: nothing
  EXPECT_TRUE(h.Take().empty());
}

TEST(SoftFocus, EnterHandsTheFocusToTheVisibleEditorWhenTheControlSaysSo) {
  Host h;
  h.editor().SetVisible(true);
  h.control->on_enter_focus = [&] {
    if (h.editor().Visible()) h.editor().SetFocus();
    else h.canvas().SetFocus();
  };
  h.box.FocusEnter();
  // Picture1 comes first in the design, yet it gets no GotFocus: the handler's choice replaces the
  // default instead of following it.
  EXPECT_THAT(h.Take(), ElementsAre("EnterFocus", "Text1.GotFocus"));
  EXPECT_EQ(h.box.FocusedChild(), "Text1");
}

TEST(SoftFocus, LeaveRaisesTheChildsLostFocusBeforeExitFocus) {
  Host h;
  h.box.FocusEnter();
  h.Take();
  h.box.FocusLeave();
  EXPECT_THAT(h.Take(), ElementsAre("Picture1.LostFocus", "ExitFocus"));
  EXPECT_EQ(h.box.FocusedChild(), "");
  // A second leave finds the focus already outside and must raise nothing, just as a second enter
  // does.
  h.box.FocusLeave();
  EXPECT_TRUE(h.Take().empty());
}

TEST(SoftFocus, ReturningFocusGoesBackToTheChildThatHadIt) {
  Host h;
  h.editor().SetVisible(true);
  h.box.FocusEnter();
  h.editor().SetFocus();
  h.box.FocusLeave();
  h.Take();
  // No handler chooses here, so the container itself must remember Text1 across the leave; falling
  // back to the first child would give Picture1.GotFocus.
  h.box.FocusEnter();
  EXPECT_THAT(h.Take(), ElementsAre("EnterFocus", "Text1.GotFocus"));
}

TEST(SoftFocus, SetFocusInsideTheControlMovesIt) {
  Host h;
  h.editor().SetVisible(true);
  h.box.FocusEnter();
  h.Take();
  h.editor().SetFocus();
  // A move between children raises neither ExitFocus nor EnterFocus, because the focus stays
  // within the control.
  EXPECT_THAT(h.Take(), ElementsAre("Picture1.LostFocus", "Text1.GotFocus"));
  h.editor().SetFocus();  // already there
  EXPECT_TRUE(h.Take().empty());
  h.canvas().SetFocus();
  EXPECT_THAT(h.Take(), ElementsAre("Text1.LostFocus", "Picture1.GotFocus"));
}

TEST(SoftFocus, SetFocusFromOutsideEntersTheControlFirst) {
  Host h;
  h.editor().SetVisible(true);
  // There is no FocusEnter before this call. SetFocus enters the control itself and goes straight
  // to Text1, without a stop at the first child.
  h.editor().SetFocus();
  EXPECT_THAT(h.Take(), ElementsAre("EnterFocus", "Text1.GotFocus"));
}

TEST(SoftFocus, SetFocusOnAChildThatCannotTakeItRaisesError5) {
  struct Case {
    const char* what;
    std::function<void(Host&)> arrange;
    std::function<void(Host&)> act;
  };
  // The design already hides the editor, so the first case arranges nothing. The third shows the
  // editor but hides its parent, so a child's own Visible is not enough.
  const Case cases[] = {
      {"hidden editor", [](Host&) {}, [](Host& h) { h.editor().SetFocus(); }},
      {"disabled canvas", [](Host& h) { h.canvas().SetEnabled(false); },
       [](Host& h) { h.canvas().SetFocus(); }},
      {"editor in a hidden canvas",
       [](Host& h) {
         h.editor().SetVisible(true);
         h.canvas().SetVisible(false);
       },
       [](Host& h) { h.editor().SetFocus(); }},
      {"disabled control", [](Host& h) { h.box.SetEnabled(false); },
       [](Host& h) { h.canvas().SetFocus(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Host for each case keeps one arrangement from affecting the next.
    Host h;
    c.arrange(h);
    h.Take();
    // The refusal must come before anything changes: error 5, no EnterFocus in the log and still
    // no focused child.
    EXPECT_EQ(ErrorOf([&] { c.act(h); }), 5);
    EXPECT_TRUE(h.Take().empty());
    EXPECT_EQ(h.box.FocusedChild(), "");
  }
}

TEST(SoftFocus, APressOnTheCanvasFocusesItBeforeItsMouseDown) {
  Host h;
  h.editor().SetVisible(true);
  h.box.FocusEnter();
  h.editor().SetFocus();
  h.Take();
  // The point (5,5) is on the canvas but outside the editor, which covers x 20 to 120 and y 40 to
  // 58.
  h.box.Mouse(MouseKind::Down, kLeftButton, 0, 5, 5);
  EXPECT_THAT(h.Take(),
              ElementsAre("Text1.LostFocus", "Picture1.GotFocus", "Picture1.MouseDown(1,0,5,5)"));
}

// Committing an edit on LostFocus puts the canvas back at the top; the press
// that caused it still reaches the canvas where the user saw it.
TEST(SoftFocus, APressKeepsThePlaceItHadBeforeItsFocusChangeMovedTheCanvas) {
  Host h;
  // With the canvas 36 above the top, the editor shows at y 4 to 22. The press at (5,10) passes to
  // its left and lands on the canvas at y 10 + 36 = 46.
  h.canvas().Move(0, -36, 200, 180);
  h.editor().SetVisible(true);
  h.box.FocusEnter();
  h.editor().SetFocus();
  h.Take();
  // The hook moves the canvas back in the middle of the press. If the point were worked out after
  // the focus change, MouseDown would report y 10 instead of 46.
  h.control->after["Text1.LostFocus"] = [&] { h.canvas().Move(0, 0); };
  h.box.Mouse(MouseKind::Down, kLeftButton, 0, 5, 10);
  EXPECT_THAT(h.Take(), ElementsAre("Text1.LostFocus", "Picture1.GotFocus",
                                    "Picture1.MouseDown(1,0,5,46)"));
}

TEST(SoftFocus, APressFromOutsideEntersTheControlBeforeTheMouseDown) {
  Host h;
  h.box.Click(5, 5);
  EXPECT_THAT(h.Take(), ElementsAre("EnterFocus", "Picture1.GotFocus",
                                    "Picture1.MouseDown(1,0,5,5)", "Picture1.MouseUp(1,0,5,5)"));
}

TEST(SoftFocus, ScrollBarsAndTheCornerTakeNoFocus) {
  Host h;
  h.box.FocusEnter();
  h.Take();
  // The bar covers x 183 to 200 and y 0 to 83; the corner begins below it at y 83.
  h.box.Click(190, 40);  // the vertical bar's track
  h.box.Click(190, 90);  // the corner
  EXPECT_EQ(h.box.FocusedChild(), "Picture1");
  // The clicks may log entries of their own, such as a bar's Change, so only entries that mention
  // Focus count as failures.
  for (const std::string& e : h.Take()) EXPECT_EQ(e.find("Focus"), std::string::npos) << e;
}

TEST(SoftFocus, HidingTheFocusedEditorMovesTheFocusToTheCanvas) {
  Host h;
  h.editor().SetVisible(true);
  h.box.FocusEnter();
  h.editor().SetFocus();
  h.Take();
  // The focus passes to another child instead of leaving, so no ExitFocus is expected.
  h.editor().SetVisible(false);
  EXPECT_THAT(h.Take(), ElementsAre("Text1.LostFocus", "Picture1.GotFocus"));
  EXPECT_EQ(h.box.FocusedChild(), "Picture1");
}

// The label editor's LostFocus commits the edit, and committing may ask for
// the canvas's focus again (a scroll bar's Change handler does): the canvas
// still gets exactly one GotFocus.
TEST(SoftFocus, ALostFocusHandlerThatAsksForTheSameChildAgainGivesOneGotFocus) {
  Host h;
  h.editor().SetVisible(true);
  h.box.FocusEnter();
  h.editor().SetFocus();
  h.Take();
  h.control->after["Text1.LostFocus"] = [&] {
    // Both calls run while the focus is already on its way to the canvas, and either could move it
    // there on its own. Together with the outer SetFocus they must still give a single GotFocus.
    h.editor().SetVisible(false);
    h.canvas().SetFocus();
  };
  h.canvas().SetFocus();
  EXPECT_THAT(h.Take(), ElementsAre("Text1.LostFocus", "Picture1.GotFocus"));
}

TEST(SoftFocus, ALostFocusHandlerThatSendsTheFocusElsewhereWins) {
  Host h;
  h.editor().SetVisible(true);
  h.box.FocusEnter();
  h.Take();
  // The canvas asks for the focus back while losing it to the editor. The later request wins, so
  // Text1 sees neither GotFocus nor LostFocus.
  h.control->after["Picture1.LostFocus"] = [&] { h.canvas().SetFocus(); };
  h.editor().SetFocus();
  EXPECT_THAT(h.Take(), ElementsAre("Picture1.LostFocus", "Picture1.GotFocus"));
  EXPECT_EQ(h.box.FocusedChild(), "Picture1");
}

TEST(SoftFocus, ASetFocusWhileTheFocusLeavesIsIgnored) {
  Host h;
  h.box.FocusEnter();
  h.Take();
  // The same hook as in the test above, but now the whole control is losing the focus. The request
  // is dropped without an error, and the control is not entered again.
  h.control->after["Picture1.LostFocus"] = [&] { h.canvas().SetFocus(); };
  h.box.FocusLeave();
  EXPECT_THAT(h.Take(), ElementsAre("Picture1.LostFocus", "ExitFocus"));
  EXPECT_EQ(h.box.FocusedChild(), "");
}

}  // namespace
}  // namespace bx::soft::testing
