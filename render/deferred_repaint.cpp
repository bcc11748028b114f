// Full repaints put off until someone looks.
//
// A full repaint (DrawItems(-1)) of a shown list paints every row; a sorted
// list repaints every row on every add, and nobody sees the canvas until the
// host's calls return to the screen. So a full repaint only marks the canvas:
// the canvas runs the paint before its image is next read or drawn into, its
// DC handed out, its size, font or colours changed (IPictureBox::DeferPaint).
// A read of some lines only needs the rows on them, so reading part of a
// tall canvas leaves the other rows waiting.
//
// The paint waiting paints the rows as they are when it runs, so everything
// it paints from is settled first: every operation that changes a row, the
// current row, the focus, the shown state, the item height, the mask colour,
// the font, the enabled state or the pictures calls SettleRepaint before the
// change, and the platform settles before a system colour, a system metric or
// a font object changes. With BX_CHECK_REPAINTS set, a digest of all of it is
// compared when the paint runs, and a difference stops the process.
//
// A sorted add on a shown list ends with a full repaint of its own, which
// covers everything painted since the repaint waiting, apart from the areas
// below the rows that each repaint clears and the picture cells of rows
// without a key (such a row leaves its cell showing what was painted there
// last). So the add takes the waiting repaint over (RepaintTakeOver), paints
// nothing on its way, and leaves one full repaint waiting at its end; that
// repaint first clears the held areas and paints the held cells again, in
// the order they were painted, where a row without a key now stands. No
// host code runs in between: the editor is closed (so no label-edit event
// can come) and the container's change notices are held until the add is
// done.
#include "render/deferred_repaint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/gdi/gdi.h"

namespace bx {

namespace {

bool deferRepaints = true;

constexpr OleColor kWindow = 0x80000000u + gdi::COLOR_WINDOW;

bool ChecksOn() {
  static const bool on = [] {
    const char* v = std::getenv("BX_CHECK_REPAINTS");
    return v && *v && std::string_view(v) != "0";
  }();
  return on;
}

[[noreturn]] void CheckFailed(const char* what) {
  std::fprintf(stderr, "BxList: deferred repaint check failed: %s\n", what);
  std::abort();
}

// FNV-1a, enough to tell two states apart in a check.
struct Digest {
  std::uint64_t h = 1469598103934665603ull;
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <typename T>
  void Value(const T& v) {
    Bytes(&v, sizeof v);
  }
  void Text(const BStr& s) {
    Value(s.size());
    Bytes(s.data(), s.size() * sizeof(char16_t));
  }
};

// Rows checked one by one; past them only the count is (a check of every row
// of a long list on every repaint would make the checked runs quadratic).
constexpr Integer kCheckedRows = 2000;

}  // namespace

void ListView::SetDeferredRepaint(bool on) { deferRepaints = on; }
bool ListView::DeferredRepaint() { return deferRepaints; }

ListView::RepaintTakeOver::RepaintTakeOver(ListView& lv, const BStr& text, const BStr& key)
    : lv_(lv) {
  if (!DeferredRepaint() || !IsTrue(lv.sorted) || !IsTrue(lv.isShown) || lv.repaintTakenOver)
    return;
  if (lv.repaintDeferred && lv.repaintRows >= 0) return;  // one that paints fewer rows
  if (!lv.Picture1 || !lv.Text1 || lv.Text1->Visible()) return;
  // When every cell is painted, or none is, the new row's included, the
  // add's own repaint covers all cells; otherwise the cells painted on the
  // way are held, by row position, which needs rows of some height.
  const Long rows = lv.Count();
  const bool keyed = !key.empty();
  const bool allKeyed = keyed && lv.keyedRows == rows;
  const bool noneKeyed = !keyed && lv.keyedRows == 0;
  if (!allKeyed && !noneKeyed && lv.itemHeight <= 0) return;
  // The add must come to its repaint: measuring the new row is the one step
  // before it that can end the add (a text too wide for 16 bits).
  bool measured = false;
  Trapped([&] {
    lv.RowWidth(text);
    measured = true;
  });
  if (!measured) return;

  lv.UserControl.HoldChangeNotices(true);
  holding_ = true;
  if (lv.repaintDeferred) {
    if (ChecksOn() && lv.RepaintInputs() != lv.deferredInputs)
      CheckFailed(
          "what the rows are painted from changed before a sorted add took the repaint over");
    // Its cells: none to keep when no row has a key, or when every row has
    // one and so will the new one (the add's repaint paints every cell).
    if (!allKeyed && lv.keyedRows > 0) lv.HoldCellsOfRows();
    AreaBelowRows below = lv.HeldBelowRows();
    if (below.any) {
      below.order = ++lv.heldOrder;
      lv.heldClears.push_back(below);
    }
    lv.repaintDeferred = false;
    lv.Picture1->DeferPaint({});
    tookOver_ = true;
  }
  lv.repaintTakenOver = true;
  lv.cellsHeld = !allKeyed && !noneKeyed;
}

ListView::RepaintTakeOver::~RepaintTakeOver() {
  if (!holding_) return;
  if (lv_.repaintTakenOver) {
    // The add ended before its repaint, its row stored at the end (the
    // canvas refused to widen for it): the repaint taken over waits again,
    // for the rows it had, and nothing painted since.
    lv_.repaintTakenOver = false;
    lv_.cellsHeld = false;
    if (tookOver_) {
      lv_.DeferFullRepaint();
      lv_.repaintRows = Long{lv_.Count()} - 1;
    }
  }
  lv_.UserControl.HoldChangeNotices(false);
}

// The box below the last row that a full repaint of the rows as they are
// would clear: none when the steps before it would fail (an item height of
// 32767 leaves no band), as they would stop the repaint.
ListView::AreaBelowRows ListView::HeldBelowRows() {
  AreaBelowRows area;
  Trapped([&] {
    const Integer canvasWidth = Round16(Picture1->ScaleWidth());
    Add16(itemHeight, 1);
    area = BelowRows(Long{Count()}, canvasWidth);
  });
  return area;
}

void ListView::DeferFullRepaint() {
  repaintTakenOver = false;
  cellsHeld = false;
  if (ChecksOn()) deferredInputs = RepaintInputs();
  // One waiting already paints these rows: nothing changed since it was
  // asked, and painting every row twice leaves what painting them once does.
  // One that paints fewer rows is painted first.
  if (repaintDeferred && repaintRows < 0) return;
  if (repaintDeferred) SettleRepaint();
  repaintDeferred = true;
  repaintBegun = false;
  repaintPainted = RowsPainted{};
  repaintRows = -1;
  Picture1->DeferPaint([this](int top, int bottom) { return PaintDeferredRepaint(top, bottom); });
}

// Paints the waiting repaint as DrawItems would have: the held clears and
// cells first, then the rows, then the area below them. A read of the lines
// top ... bottom - 1 needs only the rows on those lines and the one above
// the first (whose cell reaches the first line when the row there has no
// key), and the area below the rows when the read reaches it. The rows are
// painted when needed, in any order: a row painted after the one below it
// leaves that row's first line as the later paint would have left it
// (PaintRowSpan's `painted`), so the result is the one of painting in order.
bool ListView::PaintDeferredRepaint(int top, int bottom) {
  if (!repaintDeferred) return true;
  if (ChecksOn() && RepaintInputs() != deferredInputs)
    CheckFailed("what the rows are painted from changed while their repaint waited");
  if (!repaintBegun) {
    repaintBegun = true;
    repaintPainted = RowsPainted{};
    std::vector<AreaBelowRows> clears;
    clears.swap(heldClears);
    for (const AreaBelowRows& c : clears)
      Trapped([&] { Picture1->FillBox(0, c.top, c.right, c.bottom, kWindow); });
    PaintHeldCells(clears);
    heldOrder = 0;
  }
  const Long lastIndex = (repaintRows >= 0 ? repaintRows : Long{Count()}) - 1;
  RowsPainted& done = repaintPainted;
  if (done.count != lastIndex + 1 || done.rows.size() != static_cast<size_t>(lastIndex + 1)) {
    done.count = lastIndex + 1;
    done.done = 0;
    done.rows.assign(static_cast<size_t>(lastIndex + 1), false);
  }
  // The rows first ... last that are not painted yet, in runs.
  auto paint = [&](Long first, Long last) {
    for (Long i = first; i <= last;) {
      if (done.rows[static_cast<size_t>(i)]) {
        ++i;
        continue;
      }
      Long end = i;
      while (end < last && !done.rows[static_cast<size_t>(end) + 1]) ++end;
      PaintRowSpan(i, end, false, &done);
      for (Long k = i; k <= end; ++k) done.rows[static_cast<size_t>(k)] = true;
      done.done += end - i + 1;
      i = end + 1;
    }
  };
  auto paintBelow = [&] {
    if (done.below) return;
    PaintRowSpan(0, -1, true, &done);
    done.below = true;
  };
  if (bottom != IPictureBox::kAllLines && itemHeight > 0) {
    const Long firstLine = std::max(0, top);
    const Long first = std::max<Long>(0, firstLine / itemHeight - 1);
    const Long last = std::min<Long>(lastIndex, (Long{bottom} - 1) / itemHeight);
    paint(first, last);
    if (Long{bottom} > Long{lastIndex + 1} * itemHeight) paintBelow();
    if (done.below && done.done == done.count) {
      repaintDeferred = false;
      Picture1->DeferPaint({});
      return true;
    }
    return false;
  }
  repaintDeferred = false;
  Picture1->DeferPaint({});
  paint(0, lastIndex);
  paintBelow();
  return true;
}

// Through the canvas, which leaves the container's notices out: a host
// answering them here could ask for another repaint just before the change
// this settles for.
void ListView::SettleRepaint() {
  if (!repaintDeferred || repaintTakenOver) return;
  Picture1->RunDeferredPaint();
  if (repaintDeferred) PaintDeferredRepaint(0, IPictureBox::kAllLines);
}

Long ListView::RowsOnCanvas() {
  if (itemHeight <= 0) return 0;
  const double rows = std::ceil(static_cast<double>(Picture1->ScaleHeight()) / itemHeight);
  return static_cast<Long>(std::clamp(rows, 0.0, 32767.0));
}

// The cells a full repaint of the rows as they are now paints, one held
// paint for all of them (a later row's cell is painted after an earlier
// one's, which the order by position keeps).
void ListView::HoldCellsOfRows() {
  const Long n = std::min<Long>(Count(), RowsOnCanvas());
  if (n <= 0) return;
  if (heldCells.size() < static_cast<size_t>(n)) heldCells.resize(static_cast<size_t>(n));
  const std::uint32_t order = ++heldOrder;
  for (Long i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(i);
    if (!items[at].ImageKey.empty()) heldCells[at] = {order, items.slot_of(at)};
  }
}

// A single-row repaint skipped on a sorted add's way: its band and text are
// covered by the add's repaint, its cell (if it has a key) maybe not.
void ListView::HoldCell(Integer index) {
  if (index < 0 || index >= Count() || index >= RowsOnCanvas()) return;
  const size_t at = static_cast<size_t>(index);
  if (items[at].ImageKey.empty()) return;
  if (heldCells.size() <= at) heldCells.resize(at + 1);
  heldCells[at] = {++heldOrder, items.slot_of(at)};
}

// Paints again, in the order they were painted, the held cells that the
// repaint about to run leaves alone: those at positions whose row now has no
// key, unless a later clear below the rows went over them. A cell's paint
// reaches the first line of the next position, so the order matters there.
void ListView::PaintHeldCells(const std::vector<AreaBelowRows>& clears) {
  std::vector<HeldCell> cells;
  cells.swap(heldCells);
  struct Repaint {
    std::uint32_t order;
    Long row;
    std::uint32_t record;
  };
  std::vector<Repaint> repaints;
  const Long n = std::min<Long>(Count(), static_cast<Long>(cells.size()));
  for (Long i = 0; i < n; ++i) {
    const HeldCell& cell = cells[static_cast<size_t>(i)];
    if (cell.order == 0 || !items[static_cast<size_t>(i)].ImageKey.empty()) continue;
    bool cleared = false;
    for (const AreaBelowRows& c : clears) cleared |= c.firstRow <= i && c.order > cell.order;
    if (!cleared) repaints.push_back({cell.order, i, cell.record});
  }
  std::sort(repaints.begin(), repaints.end(), [](const Repaint& a, const Repaint& b) {
    return a.order != b.order ? a.order < b.order : a.row < b.row;
  });
  for (const Repaint& r : repaints) {
    Trapped([&] {
      // As the row's own paint did it.
      gdi::RECT cellRect;
      cellRect.left = 1;
      cellRect.right = Add16(itemHeight, 1);
      cellRect.top = Mul32(r.row, itemHeight);
      cellRect.bottom = Add32(cellRect.top, itemHeight);
      PaintCell(items.stored(r.record).ImageKey, cellRect, cellRect.bottom, false);
    });
  }
}

void ListView::NoteKeys(const BStr& before, const BStr& after) {
  keyedRows += (after.empty() ? 0 : 1) - (before.empty() ? 0 : 1);
}

std::uint64_t ListView::RepaintInputs() {
  Digest d;
  const Integer count = Count();
  d.Value(count);
  Long keyed = 0;
  for (Integer i = 0; i < count; ++i) {
    const ItemRecord& row = items[static_cast<size_t>(i)];
    if (i >= kCheckedRows) break;
    if (!row.ImageKey.empty()) ++keyed;
    d.Text(row.Text);
    d.Text(row.ImageKey);
    d.Value(row.Selected);
  }
  if (count <= kCheckedRows && keyed != keyedRows)
    CheckFailed("the count of rows with a picture key is wrong");
  d.Value(itemHeight);
  d.Value(maskColor);
  d.Value(hideSelection);
  d.Value(hasFocus);
  d.Value(isShown);
  d.Value(UserControl.Enabled());
  d.Value(Picture1->ScaleWidth());
  d.Value(Picture1->ScaleHeight());
  const FontRef font = Picture1->Font();
  d.Value(font.get());
  if (font) d.Value(font->revision());
  d.Value(images ? images->Count() : Long{0});  // painting may make the empty store
  for (int c : {gdi::COLOR_WINDOW, gdi::COLOR_WINDOWTEXT, gdi::COLOR_HIGHLIGHT,
                gdi::COLOR_HIGHLIGHTTEXT, gdi::COLOR_BTNFACE, gdi::COLOR_GRAYTEXT})
    d.Value(gdi::GetSysColor(c));
  return d.h;
}

}  // namespace bx
