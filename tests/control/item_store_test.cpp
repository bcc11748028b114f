// The rows: adding, deleting, indexed reads and writes, picture keys and
// sorting, through the members a host calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/runtime/text_order.h"
#include "control_fixture.h"

namespace bx::testing {
namespace {

using Strings = std::vector<std::string>;

// Drives a ListView through the Host fixture and checks its rows, current index, selection and
// widest measured row after each call. TextWidthOf measures in the control's picture box and so
// supplies the expected widths. The last part checks text comparison and sort keys, then runs the
// control beside Model, a plain exchange sort, where an id in each row's Tag tells equal texts
// apart. Whether the list is shown matters throughout: a row added to a hidden list does not
// become current.
Single TextWidthOf(Host& h, const char* text) {
  return h.container.PictureBox("Picture1").TextWidth(ToBStr(text));
}

TEST(ItemStore, RowsAddedBeforeShowAreStoredButNoneBecomesCurrent) {
  Host h(/*show=*/false);
  h.Add("one");
  h.Add("two");
  EXPECT_EQ(h.lv().Count(), 2);
  EXPECT_EQ(h.lv().ItemIndex(), -1);
  EXPECT_TRUE(h.SelectedRows().empty());
  // Number counts from 0, so the second row has 1.
  EXPECT_EQ(h.lv().rows()[1].Number, 1);
}

TEST(ItemStore, RowAddedWhileShownBecomesTheOnlySelectedRow) {
  Host h;
  h.Add("one");
  h.Add("two");
  EXPECT_EQ(h.lv().ItemIndex(), 1);
  // The second add also clears the flag of the first row.
  EXPECT_EQ(h.SelectedRows(), std::vector<int>{1});
}

TEST(ItemStore, AddWithOnlyATextLeavesTheOtherFieldsEmpty) {
  Host h;
  h.lv().Add(u"text");
  Integer i = 0;
  EXPECT_EQ(h.lv().Text(i), u"text");
  EXPECT_EQ(h.lv().ImageKey(i), u"");
  EXPECT_EQ(h.lv().ItemTag(i), u"");
  EXPECT_EQ(h.lv().ItemSubTag(i), u"");
}

TEST(ItemStore, SortedAddPlacesTheNewRowAndMakesItCurrent) {
  Host h;
  h.lv().LetSorted(kTrue);
  h.Add("d");
  h.Add("b");
  ASSERT_EQ(h.Texts(), (Strings{"b", "d"}));
  h.Select(1);  // the d row
  h.Add("c");
  EXPECT_EQ(h.Texts(), (Strings{"b", "c", "d"}));
  // The index is the same as before the add but the row is not: d has moved to 2 and lost its
  // selection, and c stands at 1.
  EXPECT_EQ(h.lv().ItemIndex(), 1);
  EXPECT_EQ(h.SelectedRows(), std::vector<int>{1});
}

TEST(ItemStore, SortIgnoresCaseAndKeepsEqualTextsInOrder) {
  Host h;
  h.lv().Add(u"b", {}, u"1");
  h.lv().Add(u"A", {}, u"2");
  h.lv().Add(u"a", {}, u"3");
  h.lv().LetSorted(kTrue);
  EXPECT_EQ(h.Texts(), (Strings{"A", "a", "b"}));
  // A was added before a and compares equal to it, so its tag 2 must come first.
  EXPECT_EQ(h.lv().rows()[0].Tag, u"2");
}

TEST(ItemStore, SortedWritesSortOnlyWhenTheFlagWasOff) {
  Host h;
  h.Add("b");
  h.Add("a");
  h.lv().LetSorted(kFalse);  // off while off: sorts once, stays off
  EXPECT_EQ(h.Texts(), (Strings{"a", "b"}));
  EXPECT_FALSE(IsTrue(h.lv().Sorted()));
  h.Add("0");  // appended unsorted
  EXPECT_EQ(h.Texts(), (Strings{"a", "b", "0"}));
  h.lv().LetSorted(kTrue);
  EXPECT_EQ(h.Texts(), (Strings{"0", "a", "b"}));
  // Index 2 is the b row; its new text sorts ahead of the digit 0.
  Integer last = 2;
  h.lv().LetText(last, u"!");  // re-sorts: the row moves to the front
  EXPECT_EQ(h.Texts(), (Strings{"!", "0", "a"}));
  h.lv().LetSorted(kTrue);  // on while on: nothing to do
  EXPECT_TRUE(IsTrue(h.lv().Sorted()));
}

TEST(ItemStore, TextWriteInASortedListKeepsTheCurrentRowCurrent) {
  Host h;
  h.lv().LetSorted(kTrue);
  for (const char* t : {"a", "b", "c", "d"}) h.Add(t);
  h.Select(0);
  Integer i = 0;
  // The current row a becomes z and moves from 0 to 3; the current index must follow the row and
  // not stay at 0.
  h.lv().LetText(i, u"z");
  EXPECT_EQ(h.Texts(), (Strings{"b", "c", "d", "z"}));
  EXPECT_EQ(h.lv().ItemIndex(), 3);
  EXPECT_EQ(h.SelectedRows(), std::vector<int>{3});
}

// Delete, from a shown list of the rows a b c d with a chosen current row.
struct DeleteCase {
  const char* name;
  int current;       // made current first (-1: none)
  // Other values outside the list remove nothing.
  int index;         // argument; -1 means the current row
  Strings rows;      // afterwards
  // -1 also requires that no row has its Selected flag set.
  int newCurrent;
};

class DeleteTest : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteTest, RemovesTheRowAndKeepsOneCurrentRow) {
  const DeleteCase& c = GetParam();
  // Filled while hidden so that the list is shown with no current row; adding to a shown list
  // would leave d current and make the -1 case impossible.
  Host h(/*show=*/false);
  for (const char* t : {"a", "b", "c", "d"}) h.Add(t);
  h.container.Show();
  if (c.current >= 0) h.Select(static_cast<Integer>(c.current));
  h.lv().Delete(static_cast<Integer>(c.index));
  EXPECT_EQ(h.Texts(), c.rows);
  EXPECT_EQ(h.lv().ItemIndex(), c.newCurrent);
  if (c.newCurrent >= 0) {
    EXPECT_EQ(h.SelectedRows(), std::vector<int>{c.newCurrent});
  } else {
    EXPECT_TRUE(h.SelectedRows().empty());
  }
}

// The current index follows its row: with c current at 2, deleting row 0 leaves c at 1. If the
// current row itself goes, the row that takes its place becomes current, or the new last one, as
// when deleting 3 gives 2. The names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    ItemStore, DeleteTest,
    ::testing::Values(
        DeleteCase{"CurrentRowByDefault", 1, -1, {"a", "c", "d"}, 1},
        DeleteCase{"CurrentLastRow", 3, -1, {"a", "b", "c"}, 2},
        DeleteCase{"NoCurrentRowRemovesNothing", -1, -1, {"a", "b", "c", "d"}, -1},
        DeleteCase{"RowBeforeTheCurrentOne", 2, 0, {"b", "c", "d"}, 1},
        DeleteCase{"RowAfterTheCurrentOne", 1, 3, {"a", "b", "c"}, 1},
        DeleteCase{"IndexPastTheEnd", 1, 4, {"a", "b", "c", "d"}, 1},
        DeleteCase{"NegativeIndex", 1, -5, {"a", "b", "c", "d"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ItemStore, DeletingTheOnlyRowEmptiesTheListAndAddStartsAgain) {
  Host h;
  h.Add("only");
  // Without an argument the current row is deleted, here the one just added.
  h.lv().Delete();
  EXPECT_EQ(h.lv().Count(), 0);
  EXPECT_EQ(h.lv().ItemIndex(), -1);
  // The storage is given back, not merely cleared.
  EXPECT_EQ(h.lv().rows().capacity(), 0u);
  h.lv().Delete();  // an empty list: nothing happens
  h.Add("again");
  EXPECT_EQ(h.lv().Count(), 1);
  EXPECT_EQ(h.lv().rows()[0].Number, 0);
}

TEST(ItemStore, WidestRowIsMeasuredOnePixelNarrowerByDelete) {
  Host h;
  h.Add("a much wider row");
  h.Add("short");
  const Single wide = TextWidthOf(h, "a much wider row");
  // An add measures one pixel more than a delete does: a text 100 wide gives 121 here and 120
  // after a delete.
  EXPECT_EQ(h.lv().widest_item(), Round16(wide + 2 + 18 + 1));
  // A long text written later is not measured ...
  Integer i = 1;
  h.lv().LetText(i, u"an even much wider row than that");
  EXPECT_EQ(h.lv().widest_item(), Round16(wide + 2 + 18 + 1));
  // ... until a delete measures every row, without the extra pixel.
  h.lv().Delete(5);
  // Index 5 is past the end, so no row was removed, yet the rows were all measured.
  EXPECT_EQ(h.lv().widest_item(),
            Round16(TextWidthOf(h, "an even much wider row than that") + 2 + 18));
}

// Rows keep their measure between deletes; a new text, a change of the font
// object and a new font are each measured again.
TEST(ItemStore, DeleteMeasuresAgainWhatChangedSinceTheLastMeasure) {
  Host h;
  h.Add("a much wider row");
  h.Add("short");
  h.Add("x");
  h.lv().Delete(2);  // measures and keeps both
  // Measures with the font in force when it is called, so the same text gives a new expected width
  // after each font change below.
  auto widest = [&](const char* text) { return Round16(TextWidthOf(h, text) + 2 + 18); };
  ASSERT_EQ(h.lv().widest_item(), widest("a much wider row"));

  Integer i = 1;
  h.lv().LetText(i, u"an even much wider row than that");
  h.lv().Delete(5);
  EXPECT_EQ(h.lv().widest_item(), widest("an even much wider row than that"));

  // Changes the font object in place, without SetFont, so a kept width must not survive on the
  // grounds that the object is the same.
  h.lv().Font()->SetSize(20);
  h.lv().Delete(5);
  EXPECT_EQ(h.lv().widest_item(), widest("an even much wider row than that"));

  h.lv().SetFont(std::make_shared<Font>(u"Courier New", 6.0));
  h.lv().Delete(5);
  EXPECT_EQ(h.lv().widest_item(), widest("an even much wider row than that"));
  h.lv().SetFont(std::make_shared<Font>(u"Arial", 30.0, true));
  // This index exists: the long row goes and the widest falls back to row 0, measured in the new
  // font.
  h.lv().Delete(1);
  EXPECT_EQ(h.lv().widest_item(), widest("a much wider row"));
}

TEST(ItemStore, DeleteStillMeasuresAndRepaintsWhenTheHostWroteABadCurrentIndex) {
  Host h;
  h.Add("a");
  h.Add("a rather wide row");
  h.Select(0);
  // The first argument of the event refers to the current index, so writing through it changes the
  // control's own value.
  h.handlers[kEvItemClick] = [](std::span<Variant> args) {
    args[0].AssignThroughRef(Variant(Integer{-7}));
  };
  h.container.FocusEnter();
  h.container.Key(40, 0);  // Down; the host turns the current index into -7
  // Removed so that a later event cannot write -7 again.
  h.handlers.clear();
  ASSERT_EQ(h.lv().ItemIndex(), -7);
  // The bad current index must not stop the valid row 1 from being removed, nor the remaining row
  // from being measured.
  h.lv().Delete(1);
  EXPECT_EQ(h.Texts(), Strings{"a"});
  EXPECT_EQ(h.lv().widest_item(), Round16(TextWidthOf(h, "a") + 2 + 18));
}

TEST(ItemStore, OutOfRangeIndexesReadEmptyAndWriteNothing) {
  Host h;
  h.Add("a");
  // One below the first row, one past the only row, and the largest Integer. Here -1 is simply out
  // of range; it means the current row only to Delete.
  for (Integer bad : {Integer{-1}, Integer{1}, Integer{32767}}) {
    Integer i = bad;
    EXPECT_EQ(h.lv().Text(i), u"");
    EXPECT_EQ(h.lv().ImageKey(i), u"");
    EXPECT_EQ(h.lv().ItemTag(i), u"");
    EXPECT_EQ(h.lv().ItemSubTag(i), u"");
    EXPECT_FALSE(IsTrue(h.lv().Selected(i)));
    BStr v = u"x";
    h.lv().LetText(i, v);
    h.lv().LetImageKey(i, v);
    h.lv().LetItemTag(i, v);
    h.lv().LetItemSubTag(i, v);
    h.lv().LetSelected(i, kTrue);
  }
  EXPECT_EQ(h.Texts(), Strings{"a"});
  EXPECT_EQ(h.lv().rows()[0].Tag, u"");
  EXPECT_EQ(h.lv().ItemIndex(), 0);
}

TEST(ItemStore, AssigningFalseToSelectedStillSelectsTheRow) {
  Host h;
  h.Add("a");
  h.Add("b");
  Integer i = 0;
  // Row 1 was current, being the last one added; the write makes row 0 current although the value
  // is false.
  h.lv().LetSelected(i, kFalse);
  EXPECT_EQ(h.lv().ItemIndex(), 0);
  EXPECT_EQ(h.SelectedRows(), std::vector<int>{0});
}

TEST(ItemStore, ChangeImagesGivesEveryRowOneKeyUnlessTheValueHasNoText) {
  Host h;
  h.lv().ChangeImages(Variant(BStr(u"k")));  // empty list: nothing
  EXPECT_EQ(h.lv().Count(), 0);
  h.lv().Add(u"a", u"x");
  h.lv().Add(u"b", u"y");
  h.lv().ChangeImages(Variant(Integer{7}));
  EXPECT_EQ(h.lv().rows()[0].ImageKey, u"7");
  EXPECT_EQ(h.lv().rows()[1].ImageKey, u"7");
  // The keys stay at 7 instead of being emptied.
  h.lv().ChangeImages(Variant::NullValue());  // no text form: no row changes
  EXPECT_EQ(h.lv().rows()[0].ImageKey, u"7");
  EXPECT_EQ(h.lv().rows()[1].ImageKey, u"7");
}

TEST(ItemStore, TagsAreStoredAsGiven) {
  Host h;
  h.lv().Add(u"a", u"", u"tag", u"sub");
  Integer i = 0;
  // The explicit length of 7 keeps the zero character and the text after it, which a
  // zero-terminated reading would drop.
  BStr tag = BStr(u"new\0tag", 7);
  h.lv().LetItemTag(i, tag);
  EXPECT_EQ(h.lv().ItemTag(i), tag);
  EXPECT_EQ(h.lv().ItemSubTag(i), u"sub");
}

TEST(ItemStore, ARowTooWideForSixteenBitsIsStoredButChangesNothingElse) {
  Host h;
  h.Add("a");
  const Integer widest = h.lv().widest_item();
  // Leaves only 7 up to 32767, the largest Integer, so a row width that includes the height passes
  // the limit for the next text.
  Integer height = 32760;
  h.lv().LetItemHeight(height);
  h.Add("wide enough to pass 32767");
  EXPECT_EQ(h.lv().Count(), 2);
  EXPECT_EQ(h.lv().widest_item(), widest);
  EXPECT_EQ(h.lv().ItemIndex(), 0);  // not selected
}

TEST(ItemStore, AFullListNeitherGrowsNorLosesARow) {
  Host h(/*show=*/false);
  Integer flat = 0;  // rows of no height keep the canvas small while filling
  h.lv().LetItemHeight(flat);
  // Tags run from 0 to 32766, which makes 32767 rows, the most an Integer count can express.
  for (int i = 0; i < 32767; ++i) h.lv().Add(BStr(), BStr(), ToBStr(std::to_string(i)));
  ASSERT_EQ(h.lv().Count(), 32767);
  h.lv().Add(u"one too many");
  EXPECT_EQ(h.lv().Count(), 32767);
  // The refused row neither replaced the last row nor pushed out the first.
  EXPECT_EQ(h.lv().rows().back().Tag, u"32766");
  EXPECT_EQ(h.lv().rows().front().Tag, u"0");
}

// --- sorting against the literal exchange sort -------------------------------

TEST(TextOrder, IgnoresCaseButNotAccents) {
  EXPECT_EQ(CompareTexts(u"abc", u"ABC"), 0);
  EXPECT_LT(CompareTexts(u"a", u"B"), 0);
  EXPECT_LT(CompareTexts(u"B", u"c"), 0);
  EXPECT_NE(CompareTexts(u"e", u"\u00e9"), 0);
  EXPECT_EQ(CompareTexts(u"\u00c9", u"\u00e9"), 0);
  EXPECT_LT(CompareTexts(u"", u"a"), 0);
  // Does not fix which of the two comes first, only that keys and comparison agree on it.
  EXPECT_EQ(SortKey(u"Straße") < SortKey(u"strasse"), CompareTexts(u"Straße", u"strasse") < 0);
}

// Keys order as the texts compare, for texts whose keys are short and for
// texts whose keys are far longer than most (hundreds of characters), and
// for texts that differ only at their end.
TEST(TextOrder, SortKeysOrderAsTheTextsCompare) {
  // Both are 300 characters long and differ only in the last one, so a key that covered only the
  // beginning would call them equal.
  const BStr longA(300, u'a'), longB = BStr(299, u'a') + u"b";
  const std::vector<BStr> texts = {u"",           u"a",          u"A",     u"\u00e9",
                                   u"b",          u"item 10",    u"Item 9", longA,
                                   longA + u"a",  longB,         longA + u"\u00c9",
                                   BStr(70, u'z'), BStr(70, u'z') + u"Z"};
  // Each text meets each other in both orders, and itself, so equality and symmetry are checked
  // too.
  for (const BStr& x : texts) {
    for (const BStr& y : texts) {
      // Neither key being smaller counts as equal. The result is compared for equality, so
      // CompareTexts has to return exactly -1, 0 or 1.
      const int byKeys = SortKey(x) < SortKey(y) ? -1 : (SortKey(y) < SortKey(x) ? 1 : 0);
      EXPECT_EQ(byKeys, CompareTexts(x, y))
          << ToUtf8(x).substr(0, 20) << " / " << ToUtf8(y).substr(0, 20);
    }
  }
}

// The rows as an exchange sort of neighbours leaves them: the model the
// control must match, whatever way it sorts.
struct Model {
  struct Row {
    BStr text;
    // Stays with the row through every move and matches the number in the control's Tag.
    int id;
  };
  std::vector<Row> rows;
  int current = -1;
  bool sorted = false;

  // Pass i carries the smallest remaining text from the end up to position i by swapping
  // neighbours. Only a strictly smaller text moves, so equal texts keep their order. The current
  // index follows its row: for b, a, c with current 0, the swap gives a, b, c with current 1.
  void Sort() {
    if (rows.empty()) return;
    const int u = static_cast<int>(rows.size()) - 1;
    for (int i = 0; i < u; ++i) {
      for (int j = u; j >= i + 1; --j) {
        if (CompareTexts(rows[j].text, rows[j - 1].text) < 0) {
          std::swap(rows[j], rows[j - 1]);
          // Either row of the swapped pair may be the current one, so both directions are handled.
          if (current == j) current = j - 1; else if (current == j - 1) current = j;
        }
      }
    }
  }
  void Add(BStr text, int id) {  // on a shown list
    rows.push_back({std::move(text), id});
    // Set before sorting, so that Sort carries the index along to the new row's final place.
    current = static_cast<int>(rows.size()) - 1;
    if (sorted) Sort();
  }
  void SetText(int i, BStr text) {
    rows[i].text = std::move(text);
    if (sorted) Sort();
  }
  void Delete(int i) {
    // With no current row this leaves -1, which the range check below turns into a delete of
    // nothing.
    if (i == -1) i = current;
    if (i < 0 || i >= static_cast<int>(rows.size())) return;
    rows.erase(rows.begin() + i);
    // Shift first, then limit: deleting 0 with current 2 gives 1, deleting the last of four while
    // it is current gives 2, and deleting the only row gives -1.
    if (current > i) --current;
    if (current > static_cast<int>(rows.size()) - 1) current = static_cast<int>(rows.size()) - 1;
  }
  void SetSorted(bool on) {
    // Depends on the old flag and not on the new value, so switching off while off sorts once.
    // While the flag is on, each add and text write has already sorted the rows.
    if (!sorted) Sort();
    sorted = on;
  }
};

// At most three pieces from a small set, so empty texts and texts equal but for case turn up often
// and test the order of equal rows. The upper bound 13 must match the 14 pieces.
BStr RandomText(std::mt19937& rng) {
  static const char16_t* pieces[] = {u"a", u"A", u"b", u"B", u"\u00e9", u"\u00c9", u"e",
                                     u"E", u"\u00df", u"ss", u" ", u"1", u"-", u"z"};
  BStr t;
  int n = std::uniform_int_distribution<int>(0, 3)(rng);
  for (int i = 0; i < n; ++i) t += pieces[std::uniform_int_distribution<int>(0, 13)(rng)];
  return t;
}

void ExpectSameAsModel(Host& h, const Model& m, int step) {
  std::vector<int> ids;
  // Requires every row to carry a decimal number as its Tag.
  for (const ItemRecord& r : h.lv().rows()) ids.push_back(std::stoi(ToUtf8(r.Tag)));
  std::vector<int> expected;
  for (const Model::Row& r : m.rows) expected.push_back(r.id);
  ASSERT_EQ(ids, expected) << "after step " << step;
  ASSERT_EQ(h.lv().ItemIndex(), m.current) << "after step " << step;
}

TEST(SortEquivalence, RandomAddsTextWritesDeletesAndSortSwitchesMatchTheExchangeSort) {
  // Fixed seeds repeat the same runs, so a reported seed and step can be reproduced.
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Host h;
    Model m;
    int next_id = 0;
    for (int step = 0; step < 250; ++step) {
      // Out of 100: 55 adds, 20 text writes, 10 deletes, 7 selections and 8 sort switches. An
      // empty list always adds, since the other branches would draw an index from an empty range.
      int action = std::uniform_int_distribution<int>(0, 99)(rng);
      int count = static_cast<int>(m.rows.size());
      if (action < 55 || count == 0) {
        BStr text = RandomText(rng);
        h.lv().Add(text, {}, ToBStr(std::to_string(next_id)));
        // The id is raised only here, after the control was given the same number.
        m.Add(text, next_id++);
      } else if (action < 75) {
        Integer i = static_cast<Integer>(std::uniform_int_distribution<int>(0, count - 1)(rng));
        BStr text = RandomText(rng);
        h.lv().LetText(i, text);
        m.SetText(i, text);
      } else if (action < 85) {
        // The range begins at -1 to include deleting the current row.
        Integer i = static_cast<Integer>(std::uniform_int_distribution<int>(-1, count - 1)(rng));
        h.lv().Delete(i);
        m.Delete(i);
      } else if (action < 92) {
        Integer i = static_cast<Integer>(std::uniform_int_distribution<int>(0, count - 1)(rng));
        h.Select(i);
        m.current = i;
      } else {
        // On in two of three draws; a repeated value also tests switching to the state already
        // set.
        bool on = std::uniform_int_distribution<int>(0, 2)(rng) != 0;
        h.lv().LetSorted(ToBoolean(on));
        m.SetSorted(on);
      }
      ExpectSameAsModel(h, m, step);
    }
  }
}

TEST(SortEquivalence, SortingALongUnsortedListMatchesTheExchangeSort) {
  std::mt19937 rng(99);
  Host h;
  Model m;
  for (int id = 0; id < 400; ++id) {
    BStr text = RandomText(rng);
    h.lv().Add(text, {}, ToBStr(std::to_string(id)));
    m.Add(text, id);
  }
  // The adds left row 399 current; choosing one in the middle makes the single large sort carry
  // the current index to a new place.
  h.Select(123);
  m.current = 123;
  h.lv().LetSorted(kTrue);
  m.SetSorted(true);
  ExpectSameAsModel(h, m, 0);
}

}  // namespace
}  // namespace bx::testing
