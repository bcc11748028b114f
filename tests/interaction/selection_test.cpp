// Selection and navigation: the keys, the presses on the canvas, the events and
// their by-reference index, and the focus with its repaints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interaction/list_fixture.h"

namespace bx {
namespace {

using testing::ListHost;
using testing::Log;

// The list: `rows` rows in a 200 x 100 area (a page is 4 rows: 100 / 18
// rounded up, less 2), the canvas focused, and row `current` current (-1:
// none, the rows added before the control was shown).
std::unique_ptr<ListHost> MakeList(int rows, Integer current) {
  // The order matters. Focus is given while the list is empty, because entering a list with rows
  // would select row 0. The rows are added before Show so that none becomes current, and Take
  // drops whatever the setup logged, so a test sees its own events alone. The list is returned by
  // pointer because ListHost cannot be copied.
  auto list = std::make_unique<ListHost>(200, 100, false);
  list->host.FocusEnter();  // while empty: the canvas selects nothing
  list->AddRows(rows);
  list->host.Show();
  if (current >= 0) list->Select(current);
  list->Take();
  return list;
}

// One key press on a fresh list. The index is both the expected ItemIndex and the one row expected
// to be selected; -1 means no row in either place.
struct KeyCase {
  const char* what;
  int rows;
  Integer current;
  Integer key;
  Integer index;  // ItemIndex afterwards
  Log events;
};

TEST(Keyboard, EachKeySelectsAndRaisesItsEvents) {
  // Steps are added to the current index and then held within the list. With a page of 4, page
  // down goes from 4 to 8, from 8 to 9 instead of 12, and from -1 to 3, or to 1 when there are two
  // rows. A key that cannot move still raises ItemClick with the index it stays on, even -1 on an
  // empty list. The selection event comes before KeyDown.
  const std::vector<KeyCase> cases = {
      {"down", 10, 4, 40, 5, {"ItemClick(5)", "KeyDown(40,0)"}},
      {"up", 10, 4, 38, 3, {"ItemClick(3)", "KeyDown(38,0)"}},
      {"down on the last row", 10, 9, 40, 9, {"ItemClick(9)", "KeyDown(40,0)"}},
      {"up on the first row", 10, 0, 38, 0, {"ItemClick(0)", "KeyDown(38,0)"}},
      {"space", 10, 4, 32, 4, {"ItemToggle(4)", "KeyDown(32,0)"}},
      {"page down", 10, 4, 34, 8, {"ItemClick(8)", "KeyDown(34,0)"}},
      {"page up", 10, 5, 33, 1, {"ItemClick(1)", "KeyDown(33,0)"}},
      {"page down near the end", 10, 8, 34, 9, {"ItemClick(9)", "KeyDown(34,0)"}},
      {"page up near the top", 10, 1, 33, 0, {"ItemClick(0)", "KeyDown(33,0)"}},
      {"home", 10, 4, 36, 0, {"ItemClick(0)", "KeyDown(36,0)"}},
      {"home on the first row", 10, 0, 36, 0, {"ItemClick(0)", "KeyDown(36,0)"}},
      {"end", 10, 4, 35, 9, {"ItemClick(9)", "KeyDown(35,0)"}},
      {"another key", 10, 4, 65, 4, {"KeyDown(65,0)"}},
      {"down, no current row", 10, -1, 40, 0, {"ItemClick(0)", "KeyDown(40,0)"}},
      {"up, no current row", 10, -1, 38, 0, {"ItemClick(0)", "KeyDown(38,0)"}},
      {"home, no current row", 10, -1, 36, 0, {"ItemClick(0)", "KeyDown(36,0)"}},
      {"page down, no current row", 10, -1, 34, 3, {"ItemClick(3)", "KeyDown(34,0)"}},
      {"page down, no current row, short list", 2, -1, 34, 1, {"ItemClick(1)", "KeyDown(34,0)"}},
      {"page up, no current row", 10, -1, 33, 0, {"ItemClick(0)", "KeyDown(33,0)"}},
      {"space, no current row", 10, -1, 32, -1, {"ItemToggle(-1)", "KeyDown(32,0)"}},
      {"down, empty", 0, -1, 40, -1, {"ItemClick(-1)", "KeyDown(40,0)"}},
      {"up, empty", 0, -1, 38, -1, {"ItemClick(-1)", "KeyDown(38,0)"}},
      {"page down, empty", 0, -1, 34, -1, {"ItemClick(-1)", "KeyDown(34,0)"}},
      {"page up, empty", 0, -1, 33, -1, {"ItemClick(-1)", "KeyDown(33,0)"}},
      {"home, empty", 0, -1, 36, -1, {"ItemClick(-1)", "KeyDown(36,0)"}},
      {"end, empty", 0, -1, 35, -1, {"ItemClick(-1)", "KeyDown(35,0)"}},
      {"space, empty", 0, -1, 32, -1, {"ItemToggle(-1)", "KeyDown(32,0)"}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto list = MakeList(c.rows, c.current);
    // These two stop the test if the setup failed: without the starting row or the focus on the
    // canvas, the press would test something else.
    ASSERT_EQ(list->lv().ItemIndex(), c.current);
    ASSERT_EQ(list->host.FocusedChild(), "Picture1");
    list->Press(c.key);
    EXPECT_EQ(list->lv().ItemIndex(), c.index);
    EXPECT_EQ(list->Take(), c.events);
    // Only the current row is selected.
    for (Integer i = 0; i < list->lv().Count(); ++i) {
      // When the expected index is -1 no row matches it, so the loop then checks that nothing is
      // selected.
      EXPECT_EQ(IsTrue(list->lv().rows()[i].Selected), i == c.index) << "row " << i;
    }
  }
}

TEST(Keyboard, ShiftIsPassedOnAndPlaysNoPart) {
  auto list = MakeList(10, 4);
  // The two masks together appear as the 3 in the logged KeyDown.
  list->Press(40, kShiftMask | kCtrlMask);
  EXPECT_EQ(list->lv().ItemIndex(), 5);
  EXPECT_EQ(list->Take(), (Log{"ItemClick(5)", "KeyDown(40,3)"}));
}

TEST(Keyboard, DownPastTheWindowScrollsTheRowIntoView) {
  auto list = MakeList(20, 4);
  list->Press(40);  // row 5, 90 to 108, below the 100-pixel window
  // The list scrolls just far enough to show the row's bottom edge: 108 - 100 = 8.
  EXPECT_EQ(list->VBar().value, 8);
  EXPECT_EQ(list->Canvas().top, -8);
  list->Press(36);
  EXPECT_EQ(list->VBar().value, 0);
  EXPECT_EQ(list->Canvas().top, 0);
}

// One press of a button, without its release. The armed flag says whether the tmrEdit timer must
// be running afterwards.
struct PressCase {
  const char* what;
  Integer mode;  // LabelEdit
  Integer button;
  double x, y;   // canvas pixels (the canvas is not scrolled)
  Integer index;
  Log events;
  bool armed;
};

TEST(Mouse, PressesSelectToggleAndForward) {
  // Five rows, row 1 current; the picture cell ends at x = 19.
  const std::vector<PressCase> cases = {
      {"text of another row", blvManual, 1, 50, 40, 2, {"ItemClick(2)", "MouseDown(1,0,50,40)"}, false},
      {"picture cell", blvManual, 1, 10, 40, 2,
       {"ItemClick(2)", "ItemToggle(2)", "MouseDown(1,0,10,40)"}, false},
      {"x on the cell's edge", blvManual, 1, 19, 40, 2, {"ItemClick(2)", "MouseDown(1,0,19,40)"}, false},
      {"below the last row", blvManual, 1, 50, 95, 1, {"ItemClick(1)", "MouseDown(1,0,50,95)"}, false},
      {"below the last row, picture cell", blvManual, 1, 5, 95, 1,
       {"ItemClick(1)", "ItemToggle(1)", "MouseDown(1,0,5,95)"}, false},
      {"right button", blvManual, 2, 50, 40, 1, {"MouseDown(2,0,50,40)"}, false},
      {"middle button", blvManual, 4, 50, 40, 1, {"MouseDown(4,0,50,40)"}, false},
      {"two buttons", blvManual, 3, 50, 40, 1, {"MouseDown(3,0,50,40)"}, false},
      {"current row's text, manual", blvManual, 1, 50, 20, 1, {"ItemClick(1)", "MouseDown(1,0,50,20)"}, false},
      {"current row's text, automatic", blvAutomatic, 1, 50, 20, 1, {}, true},
      {"current row's text at the edge, automatic", blvAutomatic, 1, 19, 20, 1,
       {"ItemClick(1)", "MouseDown(1,0,19,20)"}, false},
      {"current row's picture, automatic", blvAutomatic, 1, 10, 20, 1,
       {"ItemClick(1)", "ItemToggle(1)", "MouseDown(1,0,10,20)"}, false},
      {"another row, automatic", blvAutomatic, 1, 50, 40, 2, {"ItemClick(2)", "MouseDown(1,0,50,40)"}, false},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto list = MakeList(5, 1);
    list->lv().LetLabelEdit(c.mode);
    list->Down(c.button, c.x, c.y);
    EXPECT_EQ(list->lv().ItemIndex(), c.index);
    EXPECT_EQ(list->Take(), c.events);
    EXPECT_EQ(list->Timer().enabled, c.armed);
  }
}

TEST(Mouse, EmptyListForwardsThePressOnly) {
  auto list = MakeList(0, -1);
  // Unlike the keys, which raise ItemClick(-1) on an empty list, a press here raises no ItemClick.
  list->Down(1, 50, 20);
  EXPECT_EQ(list->Take(), (Log{"MouseDown(1,0,50,20)"}));
  EXPECT_EQ(list->lv().ItemIndex(), -1);
}

TEST(Mouse, RowZeroHeightRaisesNothing) {
  auto list = MakeList(5, 1);
  Integer zero = 0;
  list->lv().LetItemHeight(zero);
  // Drops anything logged by the height change, so the check below covers the press alone. With
  // rows 0 pixels high, not even MouseDown is raised and the current row stays.
  list->Take();
  list->Down(1, 50, 20);
  EXPECT_TRUE(list->Take().empty());
  EXPECT_EQ(list->lv().ItemIndex(), 1);
}

TEST(Mouse, PressAddressesTheWholeListWhenScrolled) {
  auto list = MakeList(20, 0);
  // Setting the bar's value is enough to scroll here, because the sited control follows its bars.
  // The event then carries the canvas position, 10 + 36 = 46, and not the client one.
  list->host.ScrollBar("VScroll1").SetValue(36);
  list->Take();
  list->Down(1, 50, 10);  // client y 10 is canvas y 46: row 2
  EXPECT_EQ(list->lv().ItemIndex(), 2);
  EXPECT_EQ(list->Take(), (Log{"ItemClick(2)", "MouseDown(1,0,50,46)"}));
}

TEST(Mouse, MoveAndUpAreForwardedUnchanged) {
  auto list = MakeList(5, 1);
  // The arguments after the kind are button, shift, x and y. The point lies on row 3, but moving
  // over it or releasing a button there must not select it.
  list->host.Mouse(soft::MouseKind::Move, 0, 1, 30, 70);
  list->host.Mouse(soft::MouseKind::Up, 2, 0, 31, 71);
  EXPECT_EQ(list->Take(), (Log{"MouseMove(0,1,30,70)", "MouseUp(2,0,31,71)"}));
  EXPECT_EQ(list->lv().ItemIndex(), 1);
}

TEST(Events, HostWritingItemIndexInItemClickMovesTheCurrentRowOnly) {
  auto list = MakeList(5, 1);
  // The handler writes through the by-reference argument into ItemIndex after the control has
  // selected row 2. The log still says ItemClick(2), because the fixture records the arguments
  // before it runs the handler.
  list->handlers[kEvItemClick] = [](std::span<Variant> args) {
    args[0].AssignThroughRef(Variant(Integer{3}));
  };
  list->Press(40);
  EXPECT_EQ(list->lv().ItemIndex(), 3);
  // The rows still show the row that was selected.
  EXPECT_TRUE(IsTrue(list->lv().rows()[2].Selected));
  EXPECT_FALSE(IsTrue(list->lv().rows()[3].Selected));
  EXPECT_EQ(list->Take(), (Log{"ItemClick(2)", "KeyDown(40,0)"}));
  // The next step starts from the index the host stored.
  list->handlers.clear();
  // Without the handler, which would write 3 again, the step goes from the stored 3 to 4 and not
  // from the selected row 2.
  list->Press(40);
  EXPECT_EQ(list->lv().ItemIndex(), 4);
}

TEST(Events, HostWritingItemIndexInItemToggleMovesTheCurrentRow) {
  auto list = MakeList(5, 1);
  list->handlers[kEvItemToggle] = [](std::span<Variant> args) {
    args[0].AssignThroughRef(Variant(Integer{0}));
  };
  // Space raises ItemToggle for row 1 and leaves the index alone, so the 0 found afterwards can
  // come only from the handler.
  list->Press(32);
  EXPECT_EQ(list->lv().ItemIndex(), 0);
}

TEST(Events, AnIndexNamingNoRowDoesNotStopLaterSelections) {
  auto list = MakeList(5, 1);
  list->handlers[kEvItemClick] = [](std::span<Variant> args) {
    args[0].AssignThroughRef(Variant(Integer{99}));
  };
  list->Press(38);
  // The rest of the test depends on the control keeping 99 as written, without cutting it to the
  // last row, 4.
  ASSERT_EQ(list->lv().ItemIndex(), 99);
  list->handlers.clear();
  list->Take();
  // There is no row 99 to clear; the press still selects its row.
  list->Down(1, 50, 40);
  EXPECT_EQ(list->lv().ItemIndex(), 2);
  EXPECT_EQ(list->Take(), (Log{"ItemClick(2)", "MouseDown(1,0,50,40)"}));
  EXPECT_TRUE(IsTrue(list->lv().rows()[2].Selected));
  list->Press(40);
  EXPECT_EQ(list->lv().ItemIndex(), 3);
}

// The band colour at the right end of a row.
std::uint32_t Band(ListHost& list, Integer row) {
  // Column 190 lies well past the end of the short texts and row * 18 + 9 is the middle line of
  // the row, 27 for row 1, so the pixel shows the row's fill and not a letter.
  return list.host.CanvasPixel(190, row * 18 + 9);
}

TEST(Focus, EnteringSelectsTheFirstRowInFocusedColours) {
  // Rows added before the control is shown leave no row current.
  ListHost list(200, 100, false);
  list.AddRows(3);
  list.host.Show();
  ASSERT_EQ(list.lv().ItemIndex(), -1);
  EXPECT_FALSE(list.lv().has_focus());

  list.Take();
  list.host.FocusEnter();
  EXPECT_TRUE(list.lv().has_focus());
  EXPECT_EQ(list.host.FocusedChild(), "Picture1");
  EXPECT_EQ(list.lv().ItemIndex(), 0);
  // Selecting the first row because of the focus is silent: no ItemClick is raised, unlike a
  // selection by key or press.
  EXPECT_TRUE(list.Take().empty());
  // EnterFocus comes before the canvas's GotFocus, so the row is painted focused.
  EXPECT_EQ(Band(list, 0), gdi::GetSysColor(gdi::COLOR_HIGHLIGHT));

  list.host.FocusLeave();
  EXPECT_FALSE(list.lv().has_focus());
  // Row 0 stays marked after the focus leaves, but in the button face colour; row 1, never
  // selected, has the window colour.
  EXPECT_EQ(Band(list, 0), gdi::GetSysColor(gdi::COLOR_BTNFACE));
  EXPECT_EQ(Band(list, 1), gdi::GetSysColor(gdi::COLOR_WINDOW));
}

TEST(Focus, GettingTheFocusScrollsTheCurrentRowIntoView) {
  ListHost list;
  list.AddRows(20);
  list.Select(15);
  // Scrolls row 15 out of view again, so that bringing it back must be the work of the focus. The
  // row ends at 16 * 18 = 288, which makes the expected value 188.
  list.host.ScrollBar("VScroll1").SetValue(0);
  ASSERT_EQ(list.Canvas().top, 0);
  list.host.FocusEnter();
  EXPECT_EQ(list.lv().ItemIndex(), 15);
  EXPECT_EQ(list.VBar().value, 16 * 18 - 100);
}

TEST(Focus, EmptyListGettingTheFocusChangesNothing) {
  ListHost list;
  // The control has the focus even with no row to select, and the index stays -1. MakeList relies
  // on this when it gives the focus before adding rows.
  list.host.FocusEnter();
  EXPECT_TRUE(list.lv().has_focus());
  EXPECT_EQ(list.lv().ItemIndex(), -1);
  EXPECT_TRUE(list.Take().empty());
}

}  // namespace
}  // namespace bx
