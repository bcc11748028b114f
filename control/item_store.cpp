// The rows: appending, deleting, reading and writing them by index, giving
// every row one picture key, sorting by text and measuring the widest row.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "control/list_view.h"
#include "platform/runtime/obj.h"
#include "platform/runtime/text_order.h"

namespace bx {
namespace {

// Moves row `from` to position `to` as a run of exchanges of neighbours
// would, the current row following its row.
void MoveRow(RowStore& rows, Integer& current, Integer from, Integer to) {
  if (from == to) return;
  rows.Move(static_cast<size_t>(from), static_cast<size_t>(to));
  if (current == from) {
    current = to;
  } else if (from < to && current > from && current <= to) {
    current = static_cast<Integer>(current - 1);
  } else if (from > to && current >= to && current < from) {
    current = static_cast<Integer>(current + 1);
  }
}

// The position the exchange sort gives row k of a list of n rows that is in
// order apart from row k: it moves back past every earlier row whose text is
// greater, or forward past every later row whose text is smaller. Rows
// with equal texts keep their order relative to it. Texts are compared by
// their sort keys (keyOf(position)), which order as the texts do; a key
// stays where it is while others are made.
template <typename KeyOf>
Integer PlaceOfRow(size_t n, Integer k, KeyOf&& keyOf) {
  const std::string& text = keyOf(static_cast<size_t>(k));
  if (k > 0 && text < keyOf(static_cast<size_t>(k) - 1)) {
    // Back: the first earlier row whose text is greater than this one.
    size_t lo = 0, hi = static_cast<size_t>(k);
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (text < keyOf(mid)) hi = mid; else lo = mid + 1;
    }
    return static_cast<Integer>(lo);
  }
  // Forward: past the later rows whose text is smaller than this one.
  size_t lo = static_cast<size_t>(k) + 1, hi = n;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (keyOf(mid) < text) lo = mid + 1; else hi = mid;
  }
  return static_cast<Integer>(lo - 1);
}

// The stable ascending order of all rows, the current row following its row.
void SortAllRows(RowStore& rows, Integer& current) {
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) keys.emplace_back(SortKey(rows[i].Text), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<size_t> from(keys.size());
  Integer new_current = current;
  for (size_t pos = 0; pos < keys.size(); ++pos) {
    from[pos] = keys[pos].second;
    if (current >= 0 && static_cast<size_t>(current) == from[pos])
      new_current = static_cast<Integer>(pos);
  }
  rows.Permute(from);
  current = new_current;
}

}  // namespace

size_t ListView::RowAt(Integer index) {
  if (index < 0 || static_cast<size_t>(index) >= items.size()) {
    Raise(ErrorCode::SubscriptOutOfRange);
  }
  return static_cast<size_t>(index);
}

const ItemRecord& ListView::Row(Integer index) { return items[RowAt(index)]; }

Integer ListView::RowWidth(const BStr& text) {
  return Geometry().RowWidth(Obj(Picture1).TextWidth(text));
}

Integer ListView::RowWidth(Integer index) {
  return Geometry().RowWidth(TextWidthOf(index, MeasureGeneration()));
}

// The generation of the canvas font as it is now: a new one whenever the
// font object or its revision changed since the last measure.
std::uint32_t ListView::MeasureGeneration() {
  const FontRef font = Obj(Picture1).Font();
  const std::uint64_t revision = font ? font->revision() : 0;
  if (measureGeneration == 0 || font.get() != measureFont || revision != measureRevision) {
    if (++measureGeneration == 0) ++measureGeneration;
    measureFont = font.get();
    measureRevision = revision;
  }
  return measureGeneration;
}

// A row is measured again only when its text or the canvas font changed:
// the width depends on nothing else.
Single ListView::TextWidthOf(Integer index, std::uint32_t generation) {
  const size_t at = RowAt(index);
  const size_t slot = items.list().slot_of(at);
  if (measures.size() <= slot) measures.resize(slot + 1);
  RowMeasure& m = measures[slot];
  if (m.in != generation) {
    m.width = Obj(Picture1).TextWidth(items[at].Text);
    m.in = generation;
  }
  return m.width;
}

// A row's text changed, or the row goes (a new row may take its record's
// place).
void ListView::ForgetMeasure(Integer index) {
  const size_t slot = items.list().slot_of(RowAt(index));
  if (slot < measures.size()) measures[slot] = {};
  if (slot < sortKeys.size()) sortKeys[slot] = {};
}

// The width of `text` in the canvas font as it is now, measured for the row
// that the next append stores with it: kept as that row's measure.
Single ListView::MeasureNewRow(const BStr& text) {
  const std::uint32_t generation = MeasureGeneration();
  const Single width = Obj(Picture1).TextWidth(text);
  const size_t slot = items.list().next_slot();
  if (measures.size() <= slot) measures.resize(slot + 1);
  measures[slot] = {width, generation};
  return width;
}

// The sort key of the row at position `at`, made once for each text. A
// sorted add's search asks for a key kept already about ten times per add.
const std::string& ListView::SortKeyOf(size_t at) {
  const size_t slot = items.list().slot_of(at);
  if (slot < sortKeys.size() && sortKeys[slot].known) [[likely]] return sortKeys[slot].key;
  return MakeSortKey(at);
}

const std::string& ListView::MakeSortKey(size_t at) {
  const size_t slot = items.list().slot_of(at);
  if (sortKeys.size() <= slot) sortKeys.resize(slot + 1);
  RowSortKey& k = sortKeys[slot];
  k.key = SortKey(items[at].Text);
  k.key.shrink_to_fit();  // no more room than the key takes
  k.known = true;
  return k.key;
}

// A font object freed and another made in its place may share its address
// and revision, so setting the canvas font starts a new generation.
void ListView::ForgetMeasures() {
  measureFont = nullptr;
  measureRevision = ~std::uint64_t{0};
}

void ListView::NoteRowChanged(Integer index) {
  if (!orderKnown) return;
  if (unsortedRow == -1 || unsortedRow == index) {
    unsortedRow = index;
  } else {
    orderKnown = false;
  }
}

void ListView::NoteRowRemoved(Integer index) {
  if (unsortedRow == index) {
    unsortedRow = -1;
  } else if (unsortedRow > index) {
    unsortedRow = static_cast<Integer>(unsortedRow - 1);
  }
}

Integer ListView::Count() {
  Integer result = 0;
  ContinueOnError([&] { result = static_cast<Integer>(items.size()); });
  return result;
}

Boolean ListView::IsEmpty() {
  Boolean result = kFalse;
  Trapped([&] { result = ToBoolean(Count() == 0); });
  return result;
}

void ListView::Add(BStr Text, BStr ImageKey, BStr Tag, BStr SubTag) {
  Trapped([&] {
    Integer n = Count();
    // A list of 32767 rows has no room for another: the new count would not
    // fit its 16-bit type, so the add ends here and the list stays as it was.
    Add16(n, 1);
    items.Append(std::move(Text), std::move(ImageKey), [&](ItemRecord& row) {
      row.Number = n;
      row.Tag = std::move(Tag);
      row.SubTag = std::move(SubTag);
      row.Selected = kFalse;
    });
    NoteRowChanged(n);

    Integer w = RowWidth(n);
    if (static_cast<Single>(w) > Obj(Picture1).Width()) {
      Obj(Picture1).Move(0, 0, static_cast<Single>(w));
    }
    if (w > widestItem) widestItem = w;
    SizeCanvas();

    if (IsTrue(sorted)) {
      if (IsTrue(isShown)) SelectItem(n);
      SortItems();
      if (IsTrue(isShown)) {
        DrawItems(-1);
        EnsureVisible();
      }
    } else {
      if (IsTrue(isShown)) SelectItem(n);
    }
  });
}

void ListView::Delete(Integer Index) {
  Trapped([&] {
    if (Index == -1) Index = currentIndex;
    if (Count() == 0) return;
    Integer U = Sub16(Count(), 1);
    if (Index >= 0 && Index <= U) {
      if (U == 0) {
        items.Clear();
        measures.clear();
        sortKeys.clear();
        orderKnown = true;
        unsortedRow = -1;
        currentIndex = -1;
      } else {
        ForgetMeasure(Index);
        items.Erase(static_cast<size_t>(Index));
        NoteRowRemoved(Index);
        // The current row stays the same row when a row before it goes.
        if (currentIndex > Index) currentIndex = Sub16(currentIndex, 1);
        if (currentIndex > Sub16(U, 1)) currentIndex = Sub16(U, 1);
      }
    }
    // A current index that names no row (a host may write one through the
    // ItemClick reference) is left alone, so that the rows are still
    // measured and repainted after one was removed.
    if (currentIndex >= 0 && currentIndex < Count()) items.SetSelected(RowAt(currentIndex), kTrue);

    widestItem = 0;
    const std::uint32_t generation = MeasureGeneration();
    for (Integer j = 0; j < Count(); j = Add16(j, 1)) {
      const Integer width = Geometry().DeleteRowWidth(TextWidthOf(j, generation));
      if (width > widestItem) widestItem = width;
    }
    SizeCanvas();
    DrawItems(-1);
  });
}

BStr ListView::Text(Integer& Index) {
  BStr result;
  Trapped([&] { result = Row(Index).Text; });
  return result;
}

void ListView::LetText(Integer& Index, BStr value) {
  Trapped([&] {
    items.SetText(RowAt(Index), std::move(value));
    ForgetMeasure(Index);
    NoteRowChanged(Index);
    if (IsTrue(Sorted())) {
      SortItems();
      DrawItems(-1);
      EnsureVisible();
    } else {
      DrawItems(Index);
    }
  });
}

BStr ListView::ImageKey(Integer& Index) {
  BStr result;
  Trapped([&] { result = Row(Index).ImageKey; });
  return result;
}

void ListView::LetImageKey(Integer& Index, BStr value) {
  Trapped([&] {
    items.SetKey(RowAt(Index), std::move(value));
    DrawItems(Index);
  });
}

BStr ListView::ItemTag(Integer& Index) {
  BStr result;
  ContinueOnError([&] { result = Row(Index).Tag; });
  return result;
}

void ListView::LetItemTag(Integer& Index, BStr& value) {
  ContinueOnError([&] { items.SetTag(RowAt(Index), value); });
}

BStr ListView::ItemSubTag(Integer& Index) {
  BStr result;
  ContinueOnError([&] { result = Row(Index).SubTag; });
  return result;
}

void ListView::LetItemSubTag(Integer& Index, BStr& value) {
  ContinueOnError([&] { items.SetSubTag(RowAt(Index), value); });
}

Boolean ListView::Selected(Integer& Index) {
  Boolean result = kFalse;
  ContinueOnError([&] { result = Row(Index).Selected; });
  return result;
}

void ListView::LetSelected(Integer& Index, Boolean) {
  // Whatever value is assigned, the row becomes the current, selected row.
  Trapped([&] { SelectItem(Index); });
}

void ListView::ChangeImages(Variant NewValue) {
  Trapped([&] {
    if (IsTrue(IsEmpty())) return;
    // A value without a text form fails here, before any row is written.
    BStr key = ToText(NewValue);
    items.SetAllKeys(key);
    DrawItems(-1);
  });
}

void ListView::LetSorted(Boolean value) {
  Trapped([&] {
    if (!IsTrue(sorted)) {
      SortItems();
      DrawItems(-1);
      EnsureVisible();
    }
    sorted = value;
  });
}

// Sorts the rows ascending by text, without regard to letter case, keeping
// rows with equal texts in their order and the current row current. The
// order and the current row are exactly those of an exchange sort of
// neighbouring rows (from the last row upwards, pass after pass):
// when only one row is out of place it is moved straight to the position
// that sort would give it, otherwise a stable sort gives the same result.
void ListView::SortItems() {
  bx::Trapped([&] {
    if (Count() <= 0) return;
    if (orderKnown) {
      if (unsortedRow != -1) {
        // Room for every row's key first, so that the keys stay where they are.
        const size_t slots = items.list().slot_count();
        if (sortKeys.size() < slots) sortKeys.resize(slots);
        Integer to = PlaceOfRow(items.size(), unsortedRow,
                                [this](size_t at) -> const std::string& { return SortKeyOf(at); });
        MoveRow(items, currentIndex, unsortedRow, to);
      }
    } else {
      SortAllRows(items, currentIndex);
    }
    orderKnown = true;
    unsortedRow = -1;
  });
}

Integer ListView::WidestItemWidth() {
  Integer result = 0;
  Trapped([&] {
    Integer widest = 0;
    const std::uint32_t generation = MeasureGeneration();
    for (Integer i = 0; i < Count(); i = Add16(i, 1)) {
      Integer w = Geometry().RowWidth(TextWidthOf(i, generation));
      if (w > widest) widest = w;
    }
    result = widest;
  });
  return result;
}

}  // namespace bx
