// Full repaints put off until someone looks.
//
// A full repaint (DrawItems(-1)) of a shown list paints every row; a sorted
// list repaints every row on every add, and nobody sees the canvas until the
// host's calls return to the screen. So a full repaint only marks the canvas:
// the canvas runs the paint before its image is next read or drawn into, its
// DC handed out, its size, font or colours changed (IPictureBox::DeferPaint).
//
// What it paints from. The look (enabled, focused, hiding the selection) is
// taken when it is asked. The rows are read when it runs: between the two,
// the rows, their order and their keys change only after the repaint has
// run (SettleRepaint), with two exceptions, a row's selection and a row's
// text, which are always followed by a repaint of that row. Such a row
// repaint, asked while the full one waits, is not painted but noted by its
// row position with an order stamp and the look of its time, and painted
// after the full one. Every pixel a row repaint paints it sets from nothing
// but the row and the look (an opaque band and cell, text and picture on
// them), and covers every pixel the full repaint paints for that row; so
// painting the full repaint from the row as it is now, then the noted
// repaints in their order, leaves what painting each at once would have.
// Only the latest repaint of a row matters: it covers the earlier ones.
//
// Reading part of a tall canvas paints only the bands of lines read: each
// band is painted in the order everything above was asked (the rows
// reaching it, the area below the rows, the noted row repaints) under a
// clip of the band's lines, so its lines end as painting everything would
// leave them. A row repaint noted later marks the bands it reaches to be
// painted again; painting a band again gives the same lines, since every
// pixel the paints reach they set from the rows and looks alone.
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
// done. A sorted text change hands the waiting repaint on the same way.
#include "render/deferred_repaint.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/gdi.h"

namespace bx {

namespace {

bool deferRepaints = true;

constexpr OleColor kWindow = 0x80000000u + gdi::COLOR_WINDOW;

// The waiting repaint is painted in bands of this many lines.
constexpr Long kBandLines = 32;

// Drawing through the canvas's context limited to lines top ... bottom - 1.
class ClipToLines {
 public:
  ClipToLines(gdi::HDC dc, Long top, Long bottom) : dc_(dc) {
    gdi::IntersectClipRect(dc_, 0, static_cast<int>(top), 0x7FFFFFFF, static_cast<int>(bottom));
  }
  ~ClipToLines() { gdi::SelectClipRgn(dc_, 0); }
  ClipToLines(const ClipToLines&) = delete;
  ClipToLines& operator=(const ClipToLines&) = delete;

 private:
  gdi::HDC dc_;
};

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
    // Its cells: none to keep when no row has a key, or when every row has
    // one and so will the new one (the add's repaint paints every cell).
    lv.HandOverWaitingRepaint(!allKeyed && lv.keyedRows > 0);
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

// The waiting repaint goes, since a full repaint of the rows follows with
// nothing painted in between: what that one leaves alone is held (the area
// below the rows, and with holdCells the cells painted, the waiting
// repaint's and then the row repaints' noted since, in their order).
void ListView::HandOverWaitingRepaint(bool holdCells) {
  if (holdCells) {
    HoldCellsOfRows();
    std::vector<std::pair<std::uint32_t, Integer>> noted;
    for (size_t i = 0; i < rowRepaints.size(); ++i)
      if (rowRepaints[i].stamp) noted.emplace_back(rowRepaints[i].stamp, static_cast<Integer>(i));
    std::sort(noted.begin(), noted.end());
    for (const auto& n : noted) HoldCell(n.second);
  }
  AreaBelowRows below = HeldBelowRows();
  if (below.any) {
    below.order = ++heldOrder;
    heldClears.push_back(below);
  }
  repaintDeferred = false;
  rowRepaints.clear();
  belowRepaint = {};
  Picture1->DeferPaint({});
}

// A sorted text change ends with a full repaint: the one waiting is handed
// on to it when that is safe, as a sorted add does.
bool ListView::HandOverForSort() {
  if (!repaintDeferred || repaintRows >= 0 || repaintTakenOver || !IsTrue(isShown) ||
      !DeferredRepaint())
    return false;
  const Long rows = Count();
  const bool allKeyed = keyedRows == rows, noneKeyed = keyedRows == 0;
  if (!allKeyed && !noneKeyed && itemHeight <= 0) return false;
  HandOverWaitingRepaint(!allKeyed && !noneKeyed);
  repaintTakenOver = true;
  cellsHeld = false;  // nothing is painted until the full repaint is asked
  return true;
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

size_t ListView::RepaintBandCount() {
  const double lines = std::max(1.0, std::ceil(static_cast<double>(Picture1->ScaleHeight())));
  return static_cast<size_t>(std::ceil(lines / kBandLines));
}

void ListView::DeferFullRepaint() {
  repaintTakenOver = false;
  cellsHeld = false;
  // One that paints fewer rows is painted first; one that paints these rows
  // is covered by the new one, and so is every row repaint noted since.
  if (repaintDeferred && repaintRows >= 0) SettleRepaint();
  if (!repaintDeferred) repaintBegun = false;
  repaintDeferred = true;
  repaintRows = -1;
  repaintLook = CurrentLook();
  rowRepaints.clear();
  belowRepaint = {};
  repaintBandsDone.assign(RepaintBandCount(), false);
  repaintBandsLeft = repaintBandsDone.size();
  Picture1->DeferPaint([this](int top, int bottom) { return PaintDeferredRepaint(top, bottom); });
}

// A row repaint asked while a full repaint waits: noted, to be painted after
// it, and the bands it reaches (its row's lines, the first line of the next,
// and the area below the rows it clears) to be painted again.
void ListView::AbsorbRowRepaint(Integer index) {
  if (!CanAbsorbRowChange() || itemHeight <= 0) {
    SettleRepaint();
    PaintRows(index);
    return;
  }
  const Long rows = Count();
  if (++repaintStamp == 0) {
    // Stamps ran out: paint what waits, and this row at once.
    SettleRepaint();
    PaintRows(index);
    return;
  }
  const PaintLook look = CurrentLook();
  auto undo = [&](Long top, Long bottom) {  // lines top ... bottom, inclusive
    if (repaintBandsDone.empty() || bottom < top) return;
    const size_t last = repaintBandsDone.size() - 1;
    const size_t first = static_cast<size_t>(std::max<Long>(top, 0) / kBandLines);
    const size_t end = std::min(last, static_cast<size_t>(std::max<Long>(bottom, 0) / kBandLines));
    for (size_t k = first; k <= end && k <= last; ++k) {
      if (repaintBandsDone[k]) {
        repaintBandsDone[k] = false;
        ++repaintBandsLeft;
      }
    }
  };
  if (index >= 0 && index < rows) {
    if (rowRepaints.size() < static_cast<size_t>(rows)) rowRepaints.resize(static_cast<size_t>(rows));
    rowRepaints[static_cast<size_t>(index)] = {repaintStamp, look};
    const Long top = Long{index} * itemHeight;
    undo(top, top + itemHeight);
  }
  belowRepaint = {repaintStamp, look};
  undo(rows * itemHeight, static_cast<Long>(repaintBandsDone.size()) * kBandLines);
  // As the repaint would, this tells the container that the canvas changed.
  Picture1->DeferPaint([this](int top, int bottom) { return PaintDeferredRepaint(top, bottom); });
}

// A row's text or selection may change without the waiting repaint painted
// first: its row repaint follows and is painted after it.
bool ListView::CanAbsorbRowChange() {
  return !repaintDeferred || repaintTakenOver || repaintRows < 0;
}

// One band: the rows reaching its lines and the area below them as the full
// repaint paints them, then the row repaints noted, in their order, all
// under the clip of the band's lines.
void ListView::PaintWaitingBand(size_t band) {
  Trapped([&] {
    const Long rows = repaintRows >= 0 ? repaintRows : Long{Count()};
    const Long top = static_cast<Long>(band) * kBandLines, bottom = top + kBandLines;
    const ClipToLines clip(Picture1->hDC(), top, bottom);
    const Long first = std::max<Long>(0, top / itemHeight - 1);
    const Long last = std::min<Long>(rows - 1, (bottom - 1) / itemHeight);
    PaintRowSpan(first, last, true, repaintLook, rows);
    std::vector<std::pair<std::uint32_t, Long>> noted;
    const Long lastNoted = std::min<Long>(last, static_cast<Long>(rowRepaints.size()) - 1);
    for (Long i = first; i <= lastNoted; ++i)
      if (rowRepaints[static_cast<size_t>(i)].stamp) noted.emplace_back(rowRepaints[static_cast<size_t>(i)].stamp, i);
    std::sort(noted.begin(), noted.end());
    for (const auto& n : noted)
      PaintRowSpan(n.second, n.second, false, rowRepaints[static_cast<size_t>(n.second)].look, rows);
    // The latest row repaint's clear below the rows comes after all of them.
    if (belowRepaint.stamp) PaintRowSpan(0, -1, true, belowRepaint.look, rows);
  });
}

// Paints the waiting repaint as DrawItems would have: the held clears and
// cells first, then the rows, the area below them and the row repaints
// noted since. A read of the lines top ... bottom - 1 needs only the bands
// holding them.
bool ListView::PaintDeferredRepaint(int top, int bottom) {
  if (!repaintDeferred) return true;
  if (!repaintBegun) {
    repaintBegun = true;
    std::vector<AreaBelowRows> clears;
    clears.swap(heldClears);
    for (const AreaBelowRows& c : clears)
      Trapped([&] { Picture1->FillBox(0, c.top, c.right, c.bottom, kWindow); });
    PaintHeldCells(clears);
    heldOrder = 0;
  }
  if (bottom != IPictureBox::kAllLines && itemHeight > 0) {
    if (repaintBandsDone.size() != RepaintBandCount()) {
      repaintBandsDone.assign(RepaintBandCount(), false);
      repaintBandsLeft = repaintBandsDone.size();
    }
    const size_t count = repaintBandsDone.size();
    const size_t first = static_cast<size_t>(std::max(0, top) / kBandLines);
    const size_t last = std::min(count - 1, static_cast<size_t>(std::max(0, bottom - 1) / kBandLines));
    for (size_t k = first; k <= last && k < count; ++k) {
      if (repaintBandsDone[k]) continue;
      PaintWaitingBand(k);
      repaintBandsDone[k] = true;
      --repaintBandsLeft;
    }
    if (repaintBandsLeft > 0) return false;
  } else {
    // All of it, in order: painting a band again leaves it as it was.
    const Long rows = repaintRows >= 0 ? repaintRows : Long{Count()};
    PaintRowSpan(0, rows - 1, true, repaintLook, rows);
    std::vector<std::pair<std::uint32_t, Long>> noted;
    for (size_t i = 0; i < rowRepaints.size() && static_cast<Long>(i) < rows; ++i)
      if (rowRepaints[i].stamp) noted.emplace_back(rowRepaints[i].stamp, static_cast<Long>(i));
    std::sort(noted.begin(), noted.end());
    for (const auto& n : noted)
      PaintRowSpan(n.second, n.second, false, rowRepaints[static_cast<size_t>(n.second)].look, rows);
    if (belowRepaint.stamp) PaintRowSpan(0, -1, true, belowRepaint.look, rows);
  }
  repaintDeferred = false;
  rowRepaints.clear();
  belowRepaint = {};
  repaintBandsDone.clear();
  repaintBandsLeft = 0;
  Picture1->DeferPaint({});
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
      PaintCell(items.stored(r.record).ImageKey, cellRect, cellRect.bottom);
    });
  }
}

void ListView::NoteKeys(const BStr& before, const BStr& after) {
  keyedRows += (after.empty() ? 0 : 1) - (before.empty() ? 0 : 1);
}

}  // namespace bx
