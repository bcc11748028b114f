// In-place label editing: starting by the host and by the delayed press,
// committing, cancelling, the host's vetoes, the editor's place, and the
// canvas widening for the edited text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/interaction/list_fixture.h"

namespace bx {
namespace {

using testing::ListHost;
using testing::Log;

// Opens the in-place editor on a simulated list, types into it, ends the edit in different ways
// and compares the events with the log. A commit raises AfterLabelEdit and then CloseLabelEditor,
// while a cancel raises just the latter. Take returns the events logged since the previous Take,
// so tests call it before the step they want to observe. Rows are 18 pixels high and the control
// is 200 by 100 unless a test resizes it, which is where the expected positions come from.
constexpr Integer kEnter = 13, kEscape = 27;

// Five rows "Row 0" ... "Row 4", row 2 current, the canvas focused.
class LabelEdit : public ::testing::Test {
 protected:
  // Rows must exist before one can be selected. The final Take drops the events of this setup, so
  // each test begins with an empty log.
  LabelEdit() {
    list.AddRows(5);
    list.host.FocusEnter();
    list.Select(2);
    list.Take();
  }
  ListView& lv() { return list.lv(); }
  // Taking the index by value lets a test write a literal while Text still receives a variable.
  BStr TextOf(Integer index) { return lv().Text(index); }
  void Start() {
    lv().StartLabelEdit();
  }

  ListHost list;
};

TEST_F(LabelEdit, HostStartsAnEditOverTheCurrentRowWithAllTextSelected) {
  Start();
  EXPECT_EQ(list.Take(), (Log{"BeforeLabelEdit(0)"}));
  const soft::ChildState editor = list.Editor();
  EXPECT_TRUE(editor.visible);
  EXPECT_EQ(editor.text, u"Row 2");
  EXPECT_EQ(editor.sel_start, 0);
  EXPECT_EQ(editor.sel_length, 5);
  EXPECT_EQ(list.host.FocusedChild(), "Text1");
  EXPECT_EQ(lv().edit_index(), 2);
  // Over the text part of row 2, to the control's right edge.
  EXPECT_EQ(editor.left, 19);
  // Row 2 starts at 2 * 18 = 36. The five rows need 90 of the 100 pixels, so there is no vertical
  // bar and the editor may run to the right edge at 200.
  EXPECT_EQ(editor.top, 36);
  EXPECT_EQ(editor.width, 200 - 19);
  EXPECT_EQ(editor.height, 18);
}

TEST_F(LabelEdit, TypingReplacesTheTextAndEnterCommits) {
  Start();
  // Replaces "Row 2" rather than adding to it, because the edit starts with the whole text
  // selected.
  list.host.Type(u"Renamed");
  list.Take();
  list.Press(kEnter);
  EXPECT_EQ(list.Take(), (Log{"AfterLabelEdit(0,\"Renamed\")", "CloseLabelEditor()"}));
  EXPECT_EQ(TextOf(2), u"Renamed");
  EXPECT_FALSE(list.Editor().visible);
}

TEST_F(LabelEdit, EscapeCancelsWithoutAfterLabelEdit) {
  Start();
  list.host.Type(u"Dropped");
  list.Take();
  list.Press(kEscape);
  EXPECT_EQ(list.Take(), (Log{"CloseLabelEditor()"}));
  EXPECT_EQ(TextOf(2), u"Row 2");
  EXPECT_FALSE(list.Editor().visible);
}

TEST_F(LabelEdit, KeysGoToTheEditorAndNotToTheList) {
  Start();
  list.Take();
  // Key 40 moves the current row when the canvas has the focus. Here the row stays and no KeyDown
  // is logged, because the editor takes the keys.
  list.Press(40);
  list.Press(65);
  EXPECT_TRUE(list.Take().empty());
  EXPECT_EQ(lv().ItemIndex(), 2);
  EXPECT_TRUE(list.Editor().visible);
}

TEST_F(LabelEdit, LosingTheFocusCommits) {
  Start();
  list.host.Type(u"Left behind");
  list.Take();
  list.host.FocusLeave();
  EXPECT_EQ(list.Take(), (Log{"AfterLabelEdit(0,\"Left behind\")", "CloseLabelEditor()"}));
  EXPECT_EQ(TextOf(2), u"Left behind");
}

TEST_F(LabelEdit, APressElsewhereOnTheCanvasCommitsAndSelects) {
  Start();
  list.host.Type(u"Clicked away");
  list.Take();
  // y = 5 falls in row 0. The old edit must finish before the press selects, so its two events
  // come ahead of ItemClick and MouseDown.
  list.Down(kLeftButton, 50, 5);
  EXPECT_EQ(list.Take(), (Log{"AfterLabelEdit(0,\"Clicked away\")", "CloseLabelEditor()",
                              "ItemClick(0)", "MouseDown(1,0,50,5)"}));
  EXPECT_EQ(TextOf(2), u"Clicked away");
  EXPECT_EQ(lv().ItemIndex(), 0);
}

TEST_F(LabelEdit, BeforeLabelEditVetoKeepsTheEditorClosed) {
  list.handlers[kEvBeforeLabelEdit] = [](std::span<Variant> args) {
    // The first argument is the cancel flag, passed by reference; writing through it is how a host
    // vetoes.
    args[0].AssignThroughRef(Variant::FromBool(true));
  };
  Start();
  EXPECT_EQ(list.Take(), (Log{"BeforeLabelEdit(0)"}));
  EXPECT_FALSE(list.Editor().visible);
  EXPECT_EQ(list.host.FocusedChild(), "Picture1");
  // With the edit vetoed, Enter reaches the canvas and is reported as an ordinary KeyDown.
  list.Press(kEnter);
  EXPECT_EQ(list.Take(), (Log{"KeyDown(13,0)"}));
}

TEST_F(LabelEdit, AfterLabelEditVetoKeepsTheTextAndTellsTheCaller) {
  list.handlers[kEvAfterLabelEdit] = [](std::span<Variant> args) {
    args[0].AssignThroughRef(Variant::FromBool(true));
  };
  Start();
  list.host.Type(u"Vetoed");
  list.Take();
  Boolean cancel = kFalse;
  lv().EndLabelEdit(cancel);
  // The veto comes back through the caller's own variable. The editor closes all the same; only
  // the text is kept.
  EXPECT_TRUE(IsTrue(cancel));
  EXPECT_EQ(list.Take(), (Log{"AfterLabelEdit(0,\"Vetoed\")", "CloseLabelEditor()"}));
  EXPECT_EQ(TextOf(2), u"Row 2");
  EXPECT_FALSE(list.Editor().visible);
}

TEST_F(LabelEdit, AChangedNewStringIsNotStored) {
  list.handlers[kEvAfterLabelEdit] = [](std::span<Variant> args) {
    // The new string can be written through as well, but the commit stores what was typed.
    args[1].AssignThroughRef(Variant(BStr(u"From the host")));
  };
  Start();
  list.host.Type(u"Typed");
  list.Press(kEnter);
  EXPECT_EQ(TextOf(2), u"Typed");
}

TEST_F(LabelEdit, EndWithNothingOpenDoesNothing) {
  Boolean cancel = kFalse;
  lv().EndLabelEdit(cancel);
  Boolean cancelled = kTrue;
  lv().EndLabelEdit(cancelled);
  EXPECT_TRUE(list.Take().empty());
}

TEST_F(LabelEdit, SortedCommitMovesTheRow) {
  lv().LetSorted(kTrue);
  list.Select(0);  // "Row 0"
  list.Take();
  Start();
  list.host.Type(u"Zulu");
  list.Press(kEnter);
  // "Zulu" sorts after "Row 4", so the row goes from index 0 to 4, the others move up by one, and
  // the current row follows the edited one.
  EXPECT_EQ(TextOf(4), u"Zulu");
  EXPECT_EQ(TextOf(0), u"Row 1");
  EXPECT_EQ(lv().ItemIndex(), 4);
}

TEST_F(LabelEdit, TheCommitWritesToTheRowThatWasEdited) {
  Start();
  list.host.Type(u"Edited");
  // The host moves the current row while the edit is open.
  Integer other = 4;
  // The commit must use the row remembered when the edit began; writing to the current row would
  // overwrite "Row 4".
  lv().LetSelected(other, kTrue);
  list.Press(kEnter);
  EXPECT_EQ(TextOf(2), u"Edited");
  EXPECT_EQ(TextOf(4), u"Row 4");
}

TEST_F(LabelEdit, ACancelledWideTextStillWidensTheCanvas) {
  Start();
  const std::u16string wide(60, u'W');
  list.host.Type(wide);
  list.Press(kEscape);
  EXPECT_EQ(TextOf(2), u"Row 2");
  const Single width = list.host.PictureBox("Picture1").TextWidth(wide);
  const int expected = static_cast<int>(RoundHalfEven(width + 2 + 18 + 1));
  // Makes sure the typed text is clearly wider than the 200 pixel control, so the bar checks below
  // mean something.
  ASSERT_GT(expected, 250);
  EXPECT_EQ(lv().widest_item(), expected);
  EXPECT_EQ(list.Canvas().width, expected);
  EXPECT_TRUE(list.HBar().visible);
  // The horizontal bar takes 17 of the 100 pixels. The remaining 83 are too few for five rows, 90
  // pixels, so the vertical bar appears too and narrows the view to 183.
  EXPECT_TRUE(list.VBar().visible);
  EXPECT_EQ(list.HBar().max, expected - 200 + 17);
}

TEST_F(LabelEdit, TheEditorEndsWhereTheVerticalBarBegins) {
  list.AddRows(10, "More ");
  list.Select(6);
  list.Take();
  ASSERT_TRUE(list.VBar().visible);
  Start();
  const soft::ChildState editor = list.Editor();
  EXPECT_EQ(editor.left, 19);
  // Measured from the top of the canvas, not of the window: 108 lies beyond the 100 pixel client
  // height.
  EXPECT_EQ(editor.top, 6 * 18);
  EXPECT_EQ(editor.width, 200 - 19 - 17);
  EXPECT_EQ(editor.height, 18);
}

TEST_F(LabelEdit, StartingScrollsBackToTheLeftEdge) {
  list.AddRowOfWidth(300);
  list.Select(2);
  // Scrolls the canvas sideways first, so that a start which left the bar alone would be noticed.
  list.host.ScrollBar("HScroll1").SetValue(40);
  ASSERT_EQ(list.Canvas().left, -40);
  Start();
  EXPECT_EQ(list.HBar().value, 0);
  EXPECT_EQ(list.Canvas().left, 0);
  EXPECT_TRUE(list.Editor().visible);
}

TEST_F(LabelEdit, ResizingMovesTheEditorWithItsRow) {
  list.AddRows(10, "More ");
  list.Select(3);
  Start();
  ASSERT_EQ(list.Editor().width, 200 - 19 - 17);
  // Taller: no vertical bar any more, so the editor reaches the right edge.
  list.host.Resize(240, 400);
  soft::ChildState editor = list.Editor();
  EXPECT_TRUE(editor.visible);
  EXPECT_EQ(editor.top, 3 * 18);
  EXPECT_EQ(editor.width, 240 - 19);
  // Narrower and shorter again: the bar is back.
  list.host.Resize(150, 100);
  // Editor() hands out a snapshot, so it has to be read again after each resize.
  editor = list.Editor();
  EXPECT_EQ(editor.top, 3 * 18);
  EXPECT_EQ(editor.width, 150 - 19 - 17);
}

// Rows reaching past the 16-bit range end the resize handler after the
// editor has followed its row, so the rows are not repainted: a new window
// colour shows after the resize of 1820 rows (32760 pixels), not of 1821.
TEST(LabelEditResize, RowsPastTheSixteenBitRangeMoveTheEditorAndSkipTheRepaint) {
  // 1821 rows need 32778 pixels, just past the 16-bit limit of 32767.
  for (const int rows : {1820, 1821}) {
    SCOPED_TRACE(rows);
    ListHost list;
    list.AddRows(rows);
    list.host.FocusEnter();
    list.Select(3);
    list.lv().StartLabelEdit();
    ASSERT_TRUE(list.Editor().visible);
    const std::uint32_t before = list.host.CanvasPixel(100, 5);  // row 0's band
    // The colour changes after the pixel was read and before the resize, so a different pixel
    // afterwards can only come from a repaint.
    gdi::SetSysColorValue(gdi::COLOR_WINDOW, 0x123456);
    list.host.Resize(240, 100);
    const soft::ChildState editor = list.Editor();
    EXPECT_TRUE(editor.visible);
    EXPECT_EQ(editor.top, 3 * 18);
    EXPECT_EQ(editor.width, 240 - 19 - 17);
    const bool repainted = list.host.CanvasPixel(100, 5) != before;
    EXPECT_EQ(repainted, rows == 1820);
    // The system colours outlive this list. Left changed, the second pass would start with the new
    // colour already on the canvas and could not detect a repaint.
    gdi::ResetSysColors();
  }
}

TEST_F(LabelEdit, NothingStartsOnAnEmptyListWithoutARowOrWhenHidden) {
  {
    ListHost empty;
    empty.lv().StartLabelEdit();
    EXPECT_TRUE(empty.Take().empty());
    EXPECT_FALSE(empty.Editor().visible);
  }
  {
    // These rows are added while the list is not shown, which leaves it without a current row once
    // it appears.
    ListHost none(200, 100, false);
    none.AddRows(3);
    none.host.Show();
    none.lv().StartLabelEdit();
    EXPECT_TRUE(none.Take().empty());
  }
  list.host.Hide();
  Start();
  EXPECT_TRUE(list.Take().empty());
  EXPECT_FALSE(list.Editor().visible);
}

TEST_F(LabelEdit, APressOnTheCurrentRowStartsTheEditHalfASecondLater) {
  Integer automatic = blvAutomatic;
  lv().LetLabelEdit(automatic);
  list.Down(kLeftButton, 60, 2 * 18 + 5);
  // The press on the row that is already current logs nothing at this point; it arms the timer
  // instead.
  EXPECT_TRUE(list.Take().empty());
  EXPECT_TRUE(list.Timer().enabled);
  list.host.Mouse(soft::MouseKind::Up, kLeftButton, 0, 60, 2 * 18 + 5);
  EXPECT_EQ(list.Take(), (Log{"MouseUp(1,0,60,41)"}));
  list.host.Advance(499);
  EXPECT_FALSE(list.Editor().visible);
  // Completes the 500 milliseconds. The timer fires once and is disabled again, so no second edit
  // follows.
  list.host.Advance(1);
  EXPECT_EQ(list.Take(), (Log{"BeforeLabelEdit(0)"}));
  EXPECT_TRUE(list.Editor().visible);
  EXPECT_EQ(list.Editor().top, 36);
  EXPECT_FALSE(list.Timer().enabled);
}

TEST_F(LabelEdit, TheDelayedEditOpensOnTheRowCurrentWhenTheTimerFires) {
  Integer automatic = blvAutomatic;
  lv().LetLabelEdit(automatic);
  list.LeftPress(60, 2 * 18 + 5);
  // Moves to row 3 during the delay; the row to edit is looked up when the timer fires, not at the
  // press.
  list.Press(40);
  list.host.Advance(500);
  EXPECT_TRUE(list.Editor().visible);
  EXPECT_EQ(lv().edit_index(), 3);
  EXPECT_EQ(list.Editor().text, u"Row 3");
}

TEST_F(LabelEdit, ADoubleClickDisarmsTheDelayedEdit) {
  Integer automatic = blvAutomatic;
  lv().LetLabelEdit(automatic);
  list.host.DblClick(60, 2 * 18 + 5);
  EXPECT_FALSE(list.Timer().enabled);
  Log events = list.Take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(std::count(events.begin(), events.end(), "DblClick()"), 1);
  list.host.Advance(1000);
  EXPECT_FALSE(list.Editor().visible);
  for (const std::string& e : list.Take()) EXPECT_NE(e, "BeforeLabelEdit(0)");
}

TEST_F(LabelEdit, ABarChangeWhileFocusedCommitsAndFocusesTheCanvas) {
  list.AddRows(10, "More ");
  list.Select(2);
  Start();
  list.host.Type(u"Scrolled");
  list.Take();
  // 15 rows in 100 pixels give the bar a range of 170, so 20 is a real change. It ends the edit as
  // a commit and hands the focus back to the canvas.
  list.host.ScrollBar("VScroll1").SetValue(20);
  EXPECT_EQ(list.Take(), (Log{"AfterLabelEdit(0,\"Scrolled\")", "CloseLabelEditor()"}));
  EXPECT_EQ(list.host.FocusedChild(), "Picture1");
  EXPECT_EQ(TextOf(2), u"Scrolled");
}

TEST_F(LabelEdit, AHostMovingTheFocusInAfterLabelEditEndsTheEditOnce) {
  // Leaving the focus commits on its own, so this handler asks for a second end while the first is
  // still running. One pair of events must result.
  list.handlers[kEvAfterLabelEdit] = [this](std::span<Variant>) { list.host.FocusLeave(); };
  Start();
  list.host.Type(u"Once");
  list.Take();
  list.Press(kEnter);
  EXPECT_EQ(list.Take(), (Log{"AfterLabelEdit(0,\"Once\")", "CloseLabelEditor()"}));
  EXPECT_EQ(TextOf(2), u"Once");
  EXPECT_FALSE(list.Editor().visible);
}

TEST_F(LabelEdit, AVetoInAfterLabelEditHoldsWhenTheHostAlsoMovesTheFocus) {
  list.handlers[kEvAfterLabelEdit] = [this](std::span<Variant> args) {
    args[0].AssignThroughRef(Variant::FromBool(true));
    list.host.FocusLeave();
  };
  Start();
  list.host.Type(u"Refused");
  list.Press(kEnter);
  // The end requested from inside the handler must not store the text that the veto has just
  // refused.
  EXPECT_EQ(TextOf(2), u"Row 2");
  EXPECT_FALSE(list.Editor().visible);
}

TEST(LabelEditFocus, AnEditStartedWhileTheFocusIsElsewhereGetsTheFocusOnEntry) {
  ListHost list;
  list.AddRows(3);
  // No row was selected here: the last row added to a shown list is the current one, hence row 2
  // at the end.
  list.lv().StartLabelEdit();
  ASSERT_TRUE(list.Editor().visible);
  list.Take();
  list.host.FocusEnter();
  // Focus coming in goes to the open editor rather than to the canvas, and raises no event.
  EXPECT_EQ(list.host.FocusedChild(), "Text1");
  EXPECT_TRUE(list.lv().has_focus());
  EXPECT_TRUE(list.Editor().visible);
  EXPECT_TRUE(list.Take().empty());
  list.host.Type(u"Entered");
  list.Press(kEnter);
  Integer edited = 2;
  EXPECT_EQ(list.lv().Text(edited), u"Entered");
}

}  // namespace
}  // namespace bx
