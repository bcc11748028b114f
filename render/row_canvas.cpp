// The canvas's persistent image as the rows are painted into it: full
// repaints put off until someone looks, and the row repaints asked
// meanwhile.
//
// A full repaint (DrawItems(-1)) of a shown list paints every row; a sorted
// list repaints every row on every add, and nobody sees the canvas until the
// host's calls return to the screen. So a full repaint only marks the canvas:
// the canvas runs the paint before its image is next read or drawn into, its
// DC handed out, its size, font or colours changed (IPictureBox::DeferPaint).
//
// What it paints from. The look (enabled, focused, hiding the selection) is
// (and the item height and mask colour) taken when it is asked. The rows are
// read when it runs: between the two, the rows, their order and their keys
// change only through the row store, which tells the canvas first
// (BeforeRowsChange), and the canvas paints what waits before the change,
// with two exceptions, a row's selection and a row's text, which are always
// followed by a repaint of that row. Such a row
// repaint, asked while the full one waits, is not painted but noted by its
// row position with an order stamp and the look of its time, and painted
// after the full one. Every pixel a row repaint paints it sets from nothing
// but the row and the look (an opaque band and cell, text and picture on
// them), and covers every pixel the full repaint paints for that row; so
// painting the full repaint from the row as it is now, then the noted
// repaints in their order, leaves what painting each at once would have.
// Only the latest repaint of a row matters: it covers the earlier ones.
//
// Row repaints wait alone as well, with no full repaint waiting (NoteAlone):
// an add repaints the row it deselects and the row it adds, and a list
// filled by thousands of adds is looked at a screen at a time. Each is noted
// with the rows, the canvas width and the part of the image it could reach
// when it was asked; the clear below the rows that ends it is one fill and
// is painted at once. Painted later, each is clipped to what it could reach
// then, which none of the fills painted since reaches (clears start at the
// row count of their time, which only grows while row repaints wait alone,
// and what the image gains lies outside it). An append moves no row, so
// they survive appends, and the picture box keeps them waiting while its
// image grows.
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
// last). So the add takes the waiting repaint over, told of it by the row
// store before its row is stored (TakeOverForAdd), paints nothing on its
// way, and leaves one full repaint waiting at its end. What
// that repaint would leave alone is kept as one record per canvas position:
// the cell the skipped paints last left there (the stored row, the mask
// colour of its time and an order stamp), or none where a clear below the
// rows went over it later; and the box all such clears lie in. A clear
// covers whole lines from its top down, all of the image as it is then, in
// the window colour, which is also the colour of every line and column the
// image gains (the canvas's background): so the clears together are one
// fill of that box, painted first. Whatever a later paint drew over what
// they cleared, the add's repaint covers (bands, texts, cells of rows with
// keys, the area below the rows), or it is a later cell, which its record
// keeps. Then the cells are painted again where a row without a key now
// stands, in stamp order (a cell's fill reaches the first line of the next
// position). No host code runs in between: the editor is closed (so no
// label-edit event can come) and the container's change notices are held
// until the add is done. A sorted text change hands the waiting repaint on
// the same way, told of it before its text is stored (HandOverForSort).
#include "render/row_canvas.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/gdi/gdi.h"

namespace bx {

namespace {

bool deferRepaints = true;

constexpr OleColor kWindow = OleSystemColor(gdi::COLOR_WINDOW);

// The waiting repaint is painted in bands of this many lines.
constexpr Long kBandLines = 32;

constexpr Long kNoLimit = 0x7FFFFFFF;

// Drawing through the canvas's context limited to lines top ... bottom - 1,
// and further, for one paint at a time, to a smaller rectangle.
class ClipToLines {
 public:
  ClipToLines(gdi::HDC dc, Long top, Long bottom) : dc_(dc), top_(top), bottom_(bottom) {
    Set(kNoLimit, bottom_);
  }
  ~ClipToLines() { gdi::SelectClipRgn(dc_, 0); }
  ClipToLines(const ClipToLines&) = delete;
  ClipToLines& operator=(const ClipToLines&) = delete;

  // Columns 0 ... right - 1 of lines up to bottom - 1 as well.
  void Narrow(Long right, Long bottom) {
    gdi::SelectClipRgn(dc_, 0);
    Set(right, std::min(bottom, bottom_));
  }
  void Widen() {
    gdi::SelectClipRgn(dc_, 0);
    Set(kNoLimit, bottom_);
  }

 private:
  void Set(Long right, Long bottom) {
    gdi::IntersectClipRect(dc_, 0, static_cast<int>(top_), static_cast<int>(right),
                           static_cast<int>(bottom));
  }
  gdi::HDC dc_;
  Long top_, bottom_;
};

// The whole lines an extent reaches into, 1 ... 10^9. (Without a call to
// ceil: every row repaint asks it twice.)
Long CeilLines(Single extent) {
  const double e = extent;
  if (!(e > 1.0)) return 1;
  if (e >= 1e9) return 1000000000;
  const Long whole = static_cast<Long>(e);
  return static_cast<double>(whole) < e ? whole + 1 : whole;
}

}  // namespace

void ListView::SetDeferredRepaint(bool on) { deferRepaints = on; }
bool ListView::DeferredRepaint() { return deferRepaints; }

bool ListView::repaint_deferred() const { return canvas && canvas->waiting(); }

void ListView::BeforeRowsChange(const RowChange& change) {
  if (canvas) canvas->BeforeRowsChange(change);
}

ListView::RowCanvas::~RowCanvas() {
  if (lv_.Picture1) Settle();
}

// --- what the control asks ----------------------------------------------------------

void ListView::RowCanvas::Repaint(Integer index) {
  // A sorted add's own full repaint covers every row painted on its way.
  if (takenOver_) {
    if (index == -1) {
      DeferFullRepaint();
    } else if (lv_.items.keyed() < static_cast<Long>(lv_.items.size())) {
      // (When every row has a key, that repaint paints every cell.)
      HoldCell(index, lv_.maskColor);
    }
    return;
  }
  if (index == -1) {
    if (DeferredRepaint() && lv_.Count() > 0) {
      DeferFullRepaint();
    } else {
      Settle();
      lv_.PaintRows(-1);
    }
    return;
  }
  if (waiting_ && full_) {
    NoteRowRepaint(index);
    return;
  }
  if (DeferredRepaint() && NoteAlone(index)) return;
  Settle();
  lv_.PaintRows(index);
}

void ListView::RowCanvas::BeforeRowsChange(const RowChange& change) {
  if (takenOver_) return;
  switch (change.kind) {
    case RowChange::kAppend:
      // A sorted add ends with a full repaint of its own, which may take
      // the waiting one over.
      if (IsTrue(lv_.sorted) && TakeOverForAdd(*change.text, *change.key)) return;
      // A row added at the end moves no row: row repaints noted alone keep
      // the rows of their time.
      if (full_) Settle();
      return;
    case RowChange::kText:
      // A sorted text change ends with a full repaint too, which may take
      // the waiting one over.
      if (IsTrue(lv_.sorted) && HandOverForSort()) return;
      [[fallthrough]];
    case RowChange::kSelection:
      // A row's text or selection on a shown list: its row repaint follows,
      // painted after the waiting one, which may paint the row as it is by
      // then, as long as that repaint covers what the waiting one paints of
      // it.
      if (waiting_ && !(SameGeometry() && IsTrue(lv_.isShown))) Settle();
      return;
    case RowChange::kStructure:
      if (waiting_) Settle();
      return;
  }
}

// Through the canvas, which leaves the container's notices out: a host
// answering them here could ask for another repaint just before the change
// this settles for.
void ListView::RowCanvas::Settle() {
  if (!waiting_ || takenOver_) return;
  lv_.Picture1->RunDeferredPaint();
  if (waiting_) PaintWaiting(0, IPictureBox::kAllLines);
}

// --- taking a waiting repaint over ----------------------------------------------------

// A sorted add on a shown list stores its row, widens the canvas for it,
// selects it, sorts, and asks for a full repaint: nothing is painted on its
// way until then, and no host code runs, as the container's notices are
// held until the add returns (and the editor is closed).
bool ListView::RowCanvas::TakeOverForAdd(const BStr& text, const BStr& key) {
  if (!DeferredRepaint() || !IsTrue(lv_.isShown)) return false;
  // One that paints its rows at other places (another item height).
  if (waiting_ && !SameGeometry()) return false;
  if (!lv_.Picture1 || !lv_.Text1 || lv_.Text1->Visible()) return false;
  // Row repaints waiting alone are painted: what is held is a full repaint's.
  if (waiting_ && !full_) Settle();
  // When every cell is painted, or none is, the new row's included, the
  // add's own repaint covers all cells; otherwise the cells painted on the
  // way are kept, by canvas position, which needs rows of some height.
  const Long rows = lv_.Count();
  const Long keyedRows = lv_.items.keyed();
  const bool keyed = !key.empty();
  const bool allKeyed = keyed && keyedRows == rows;
  const bool noneKeyed = !keyed && keyedRows == 0;
  if (!allKeyed && !noneKeyed && lv_.itemHeight <= 0) return false;
  // The add must come to its repaint: measuring the new row is the one step
  // before it that can end the add (a text too wide for 16 bits). The
  // measure is the row's, kept for the add.
  bool measured = false;
  bx::Trapped([&] {
    lv_.Geometry().RowWidth(lv_.MeasureNewRow(text));
    measured = true;
  });
  if (!measured) return false;

  lv_.UserControl.HoldChangeNotices(true);
  addHolding_ = true;
  addTookOver_ = waiting_;
  if (addTookOver_) {
    // Its cells: none to keep when no row has a key, or when every row has
    // one and so will the new one (the add's repaint paints every cell).
    HandOver(!allKeyed && keyedRows > 0);
  }
  takenOver_ = true;
  lv_.AtCallEnd(*this);
  return true;
}

void ListView::RowCanvas::CallEnded() {
  if (!addHolding_) {
    // A text change that did not come to ask for its repaint.
    if (takenOver_) DeferFullRepaint();
    return;
  }
  if (takenOver_) {
    // The add ended before its repaint, its row stored at the end (the
    // canvas refused to widen for it): the repaint taken over is painted
    // now, for the rows it had, as nothing was painted since and no host
    // code ran meanwhile.
    takenOver_ = false;
    if (addTookOver_) PaintTakenOverNow(Long{lv_.Count()} - 1);
  }
  addHolding_ = addTookOver_ = false;
  lv_.UserControl.HoldChangeNotices(false);
}

// The waiting repaint goes, since a full repaint of the rows follows with
// nothing painted in between: what that one leaves alone is held (with
// holdCells the cells painted, the waiting repaint's and then the row
// repaints' noted since, in their order; and the area below the rows).
void ListView::RowCanvas::HandOver(bool holdCells) {
  if (holdCells) {
    HoldCellsOfRows(look_.mask);
    std::vector<std::pair<std::uint32_t, Integer>> noted;
    for (Integer i : notedRows_) noted.emplace_back(noted_[static_cast<size_t>(i)].stamp, i);
    std::sort(noted.begin(), noted.end());
    for (const auto& n : noted) HoldCell(n.second, noted_[static_cast<size_t>(n.second)].look.mask);
  }
  // Every one of these paints ends with that clear, and it reaches none of
  // their cells but the first line below the last row, which a cell's fill
  // leaves in the same colour: it is held as painted after all of them.
  HoldClear(HeldBelowRows());
  waiting_ = full_ = false;
  ForgetNoted();
  belowNoted_ = {};
  lv_.Picture1->DeferPaint({});
}

// A sorted text change stores the text, sorts and asks for a full repaint,
// with nothing painted and no host code run in between. Should it return
// without asking (the list hidden meanwhile), one is left waiting all the
// same.
bool ListView::RowCanvas::HandOverForSort() {
  if (!waiting_ || !full_ || !SameGeometry() || !IsTrue(lv_.isShown) || !DeferredRepaint())
    return false;
  const Long rows = lv_.Count(), keyedRows = lv_.items.keyed();
  const bool allKeyed = keyedRows == rows, noneKeyed = keyedRows == 0;
  if (!allKeyed && !noneKeyed && lv_.itemHeight <= 0) return false;
  HandOver(!allKeyed && !noneKeyed);
  takenOver_ = true;  // nothing is painted until the full repaint is asked
  lv_.AtCallEnd(*this);
  return true;
}

// The box below the last row that a full repaint of the rows as they are
// would clear: none when the steps before it would fail (an item height of
// 32767 leaves no band), as they would stop the repaint.
ListView::AreaBelowRows ListView::RowCanvas::HeldBelowRows() {
  AreaBelowRows area;
  bx::Trapped([&] {
    const Integer canvasWidth = Round16(lv_.Picture1->ScaleWidth());
    lv_.Geometry().BandLeft();
    area = lv_.BelowRows(Long{lv_.Count()}, canvasWidth, lv_.itemHeight);
  });
  return area;
}

// --- the waiting repaint --------------------------------------------------------------

size_t ListView::RowCanvas::BandCount() {
  return static_cast<size_t>((CeilLines(lv_.Picture1->ScaleHeight()) + kBandLines - 1) / kBandLines);
}

bool ListView::RowCanvas::SameGeometry() const {
  return look_.itemHeight == lv_.itemHeight;
}

void ListView::RowCanvas::DeferFullRepaint() {
  takenOver_ = false;
  // One that paints the rows at other places is painted first; one
  // that paints these rows is covered by the new one, and so is every row
  // repaint noted since.
  // Row repaints noted alone are covered as well: their rows still lie
  // where they did, within the image as it is now.
  if (waiting_ && !SameGeometry()) Settle();
  waiting_ = full_ = true;
  look_ = lv_.CurrentLook();
  ForgetNoted();
  belowNoted_ = {};
  bandsDone_.assign(BandCount(), false);
  bandsLeft_ = bandsDone_.size();
  WaitForUse();
}

// Asks the picture box to call the canvas back before the image is used. Row
// repaints alone paint nothing outside the image as it was when they were
// noted, so they may wait while it grows. The canvas is the only one that
// gives the box a paint, always this one: a paint waiting there already is
// renewed rather than made again.
void ListView::RowCanvas::WaitForUse() {
  if (lv_.Picture1->RenewDeferredPaint(!full_)) return;
  lv_.Picture1->DeferPaint([this](int top, int bottom) { return PaintWaiting(top, bottom); },
                           !full_);
}

// Bands holding lines top ... bottom - 1 are to be painted (again).
void ListView::RowCanvas::MarkLinesToPaint(Long top, Long bottom) {
  top = std::max<Long>(top, 0);
  if (bottom <= top) return;
  const size_t first = static_cast<size_t>(top / kBandLines);
  const size_t last = static_cast<size_t>((bottom - 1) / kBandLines);
  // Bands the image gained since hold nothing waiting (it gains one at a time
  // as rows are added).
  while (bandsDone_.size() <= last) bandsDone_.push_back(true);
  for (size_t k = first; k <= last; ++k) {
    if (bandsDone_[k]) {
      bandsDone_[k] = false;
      ++bandsLeft_;
    }
  }
}

// A row repaint with no full repaint waiting: the row is noted, to be painted
// when its lines are used, and the area below the rows is cleared at once
// (it is one fill). The row's paint is then limited to the image as it is
// and to the lines above that area, so that it reaches nothing painted
// later: the clears that follow it while it waits start at its rows or
// lower (rows are only added meanwhile), and what the image gains takes its
// colour at once. False when the row repaint is not one that can wait.
bool ListView::RowCanvas::NoteAlone(Integer index) {
  const Integer height = lv_.itemHeight;
  if (height <= 0 || height >= 32767 || stamp_ == 0xFFFFFFFFu) return false;
  if (waiting_ && look_.itemHeight != height) return false;
  const RowGeometry geometry{height};
  const Long rows = lv_.Count();
  const Single canvasHeight = lv_.Picture1->ScaleHeight();
  const Long lines = CeilLines(canvasHeight);
  const bool onCanvas = index >= 0 && index < rows && geometry.Top(index) < lines;
  // (Only whether there is an area below the rows: its width comes later.)
  const bool clearsBelow = lv_.BelowRows(rows, 0, height, canvasHeight).any;
  // A row below the canvas of a list whose rows fill it: nothing to paint.
  if (!onCanvas && !clearsBelow) return true;
  // The width as the repaint takes it (16 bits; wider fails there).
  const Single width = lv_.Picture1->ScaleWidth();
  if (!(width >= 0.0f && width <= 32767.0f)) return false;
  const PaintLook look = lv_.CurrentLook();
  PaintLook noted = look;
  noted.canvasWidth = Round16(width);
  if (!waiting_) {
    waiting_ = true;
    full_ = false;
    look_ = look;
    bandsDone_.assign(BandCount(), true);
    bandsLeft_ = 0;
  }
  ++stamp_;
  if (onCanvas) {
    const Long top = geometry.Top(index);
    RowRepaint note;
    note.stamp = stamp_;
    note.look = noted;
    note.rows = rows;
    note.reachRight = CeilLines(width);
    note.reachBottom = std::min<Long>(lines, geometry.Top(rows));
    if (noted_.size() < static_cast<size_t>(rows)) noted_.resize(static_cast<size_t>(rows));
    if (!noted_[static_cast<size_t>(index)].stamp) notedRows_.push_back(index);
    noted_[static_cast<size_t>(index)] = note;
    MarkLinesToPaint(top, std::min(top + height + 1, note.reachBottom));
  }
  if (clearsBelow) {
    ClearBelowRowsNow(noted, rows);
  } else {
    WaitForUse();
  }
  return true;
}

// The clear a row repaint ends with, painted now under the row repaints
// waiting (which reach none of it); then they wait for the image to be used.
// The container hears of it once, when all that is done.
void ListView::RowCanvas::ClearBelowRowsNow(const PaintLook& look, Long rows) {
  lv_.UserControl.HoldChangeNotices(true);
  lv_.Picture1->DeferPaint({});
  lv_.PaintRowSpan(0, -1, true, look, rows);
  if (waiting_) WaitForUse();
  lv_.UserControl.HoldChangeNotices(false);
}

// Row repaints can be noted under the waiting repaint when they paint the
// same rows at the same places (its rows all, its item height).
bool ListView::RowCanvas::CanNote(const PaintLook& look) const {
  return look.itemHeight == look_.itemHeight && look.itemHeight > 0;
}

// A row repaint asked while a full repaint waits: noted, to be painted after
// it, and the bands it reaches (its row's lines, the first line of the next,
// and the area below the rows it clears) to be painted again.
void ListView::RowCanvas::NoteRowRepaint(Integer index) {
  const PaintLook look = lv_.CurrentLook();
  if (!CanNote(look) || stamp_ == 0xFFFFFFFFu) {
    Settle();
    lv_.PaintRows(index);
    return;
  }
  ++stamp_;
  const Long rows = lv_.Count(), height = look.itemHeight;
  // Only the bands the image has now: the full repaint cannot see it grow.
  const Long lines = static_cast<Long>(bandsDone_.size()) * kBandLines;
  if (index >= 0 && index < rows) {
    if (noted_.size() < static_cast<size_t>(rows)) noted_.resize(static_cast<size_t>(rows));
    if (!noted_[static_cast<size_t>(index)].stamp) notedRows_.push_back(index);
    RowRepaint note;
    note.stamp = stamp_;
    note.look = look;
    noted_[static_cast<size_t>(index)] = note;
    const Long top = RowGeometry{look.itemHeight}.Top(index);
    MarkLinesToPaint(top, std::min(top + height + 1, lines));  // its lines and the next row's first
  }
  belowNoted_ = {};
  belowNoted_.stamp = stamp_;
  belowNoted_.look = look;
  MarkLinesToPaint(RowGeometry{look.itemHeight}.Top(rows), lines);
  // As the repaint would, this tells the container that the canvas changed.
  WaitForUse();
}

void ListView::RowCanvas::ForgetNoted() {
  for (Integer i : notedRows_) noted_[static_cast<size_t>(i)] = {};
  notedRows_.clear();
}

// The row repaints noted for rows first ... last of `rows`, in their order,
// then the latest one's clear below the rows, on lines top ... bottom - 1.
// A row repaint noted alone is limited to what it could reach then.
void ListView::RowCanvas::PaintNoted(Long first, Long last, Long rows, Long top, Long bottom) {
  std::vector<std::pair<std::uint32_t, Long>> noted;
  last = std::min<Long>(last, static_cast<Long>(noted_.size()) - 1);
  for (Long i = first; i <= last; ++i)
    if (noted_[static_cast<size_t>(i)].stamp) noted.emplace_back(noted_[static_cast<size_t>(i)].stamp, i);
  std::sort(noted.begin(), noted.end());
  ClipToLines clip(lv_.Picture1->hDC(), top, bottom);
  for (const auto& n : noted) {
    const RowRepaint& note = noted_[static_cast<size_t>(n.second)];
    if (note.rows >= 0) {
      clip.Narrow(note.reachRight, note.reachBottom);
      lv_.PaintRowSpan(n.second, n.second, false, note.look, note.rows);
      clip.Widen();
    } else {
      lv_.PaintRowSpan(n.second, n.second, false, note.look, rows);
    }
  }
  if (belowNoted_.stamp) lv_.PaintRowSpan(0, -1, true, belowNoted_.look, rows);
}

// Bands firstBand ... lastBand, in one pass: the rows reaching their lines
// and the area below them as the full repaint paints them, then the row
// repaints noted, in their order, all under the clip of the bands' lines.
// Each pixel meets the same paints in the same order as when the bands are
// painted one by one, and a row reaching two of them is painted once.
void ListView::RowCanvas::PaintBands(size_t firstBand, size_t lastBand) {
  bx::Trapped([&] {
    const Long rows = full_ ? Long{lv_.Count()} : static_cast<Long>(noted_.size());
    const RowGeometry geometry{look_.itemHeight};
    const Long top = static_cast<Long>(firstBand) * kBandLines;
    const Long bottom = static_cast<Long>(lastBand + 1) * kBandLines;
    const Long first = geometry.FirstRowReaching(top);
    const Long last = geometry.LastRowReaching(bottom, rows);
    if (full_) {
      const ClipToLines clip(lv_.Picture1->hDC(), top, bottom);
      lv_.PaintRowSpan(first, last, true, look_, rows);
    }
    PaintNoted(first, last, rows, top, bottom);
  });
}

// Paints the waiting repaint as DrawItems would have: the held clear and
// cells first, then the rows, the area below them and the row repaints
// noted since. A read of the lines top ... bottom - 1 needs only the bands
// holding them.
bool ListView::RowCanvas::PaintWaiting(int top, int bottom) {
  if (!waiting_) return true;
  PaintHeld();
  if (bottom != IPictureBox::kAllLines && look_.itemHeight > 0) {
    if (!full_) {
      // The bands the image gained hold nothing waiting.
      if (bandsDone_.size() < BandCount()) bandsDone_.resize(BandCount(), true);
    } else if (bandsDone_.size() != BandCount()) {
      bandsDone_.assign(BandCount(), false);
      bandsLeft_ = bandsDone_.size();
    }
    const size_t count = bandsDone_.size();
    const size_t first = static_cast<size_t>(std::max(0, top) / kBandLines);
    const size_t last =
        std::min(count - 1, static_cast<size_t>(std::max(0, bottom - 1) / kBandLines));
    for (size_t k = first; k <= last && k < count;) {
      if (bandsDone_[k]) {
        ++k;
        continue;
      }
      size_t end = k;  // the run of bands not painted yet
      while (end + 1 <= last && end + 1 < count && !bandsDone_[end + 1]) ++end;
      PaintBands(k, end);
      bandsLeft_ -= end - k + 1;
      for (; k <= end; ++k) bandsDone_[k] = true;
    }
    if (bandsLeft_ > 0) return false;
  } else if (full_) {
    // All of it, in order: painting a band again leaves it as it was.
    const Long rows = lv_.Count();
    lv_.PaintRowSpan(0, rows - 1, true, look_, rows);
    bx::Trapped([&] { PaintNoted(0, rows - 1, rows, 0, kNoLimit); });
  } else {
    bx::Trapped([&] { PaintNoted(0, static_cast<Long>(noted_.size()) - 1, -1, 0, kNoLimit); });
  }
  EndWaiting();
  return true;
}

// What the repaints handed on held, painted before the waiting repaint
// itself: the box the areas below the rows they cleared lie in, then the
// cells that repaint leaves alone (at positions whose row has no key now),
// each as it was last painted there, in the order they were painted, since
// a cell's fill reaches the first line of the next position.
void ListView::RowCanvas::PaintHeld() {
  if (!cleared_.any && shown_.empty()) return;
  const AreaBelowRows c = std::exchange(cleared_, {});
  std::vector<CellShown> shown;
  shown.swap(shown_);
  heldStamp_ = 0;
  if (c.any) bx::Trapped([&] { lv_.Picture1->FillBox(0, c.top, c.right, c.bottom, kWindow); });
  std::vector<std::pair<std::uint32_t, Long>> repaints;  // (stamp, position)
  const RowList& rows = lv_.items.list();
  const Long n = std::min<Long>(lv_.Count(), static_cast<Long>(shown.size()));
  for (Long i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(i);
    if (shown[at].stamp != 0 && rows[at].ImageKey.empty()) repaints.emplace_back(shown[at].stamp, i);
  }
  std::sort(repaints.begin(), repaints.end());
  const RowGeometry geometry{look_.itemHeight};
  for (const auto& r : repaints) {
    bx::Trapped([&] {
      // As the row's own paint did it.
      const CellShown& cell = shown[static_cast<size_t>(r.second)];
      const gdi::RECT cellRect = geometry.Cell(r.second);
      lv_.PaintCell(rows.stored(cell.record).ImageKey, cellRect, cellRect.bottom, cell.mask);
    });
  }
  // The storage is kept for the next take-over.
  if (shown_.empty()) {
    shown.clear();
    shown_.swap(shown);
  }
}

void ListView::RowCanvas::EndWaiting() {
  waiting_ = full_ = false;
  ForgetNoted();
  belowNoted_ = {};
  bandsDone_.clear();
  bandsLeft_ = 0;
  lv_.Picture1->DeferPaint({});
}

// A full repaint taken over by a sorted add that ended before its own
// repaint, painted at once for the first `rows` rows (the add's row stands
// after them), with what it held.
void ListView::RowCanvas::PaintTakenOverNow(Long rows) {
  look_ = lv_.CurrentLook();
  PaintHeld();
  lv_.PaintRowSpan(0, rows - 1, true, look_, rows);
}

// --- what a handed-on repaint keeps ----------------------------------------------------

Long ListView::RowCanvas::RowsOnCanvas() {
  if (lv_.itemHeight <= 0) return 0;
  const double rows = std::ceil(static_cast<double>(lv_.Picture1->ScaleHeight()) / lv_.itemHeight);
  return static_cast<Long>(std::clamp(rows, 0.0, 32767.0));
}

// The cells a full repaint of the rows as they are now paints, one held
// paint for all of them (a later row's cell is painted after an earlier
// one's, which the order by position keeps).
void ListView::RowCanvas::HoldCellsOfRows(OleColor mask) {
  const Long n = std::min<Long>(lv_.Count(), RowsOnCanvas());
  if (n <= 0) return;
  if (shown_.size() < static_cast<size_t>(n)) shown_.resize(static_cast<size_t>(n));
  const std::uint32_t stamp = ++heldStamp_;
  const RowList& rows = lv_.items.list();
  for (Long i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(i);
    if (!rows[at].ImageKey.empty()) shown_[at] = {stamp, rows.slot_of(at), mask};
  }
}

// A single-row repaint skipped on a sorted add's way: its band and text are
// covered by the add's repaint, its cell (if it has a key) maybe not.
void ListView::RowCanvas::HoldCell(Integer index, OleColor mask) {
  if (index < 0 || index >= lv_.Count() || index >= RowsOnCanvas()) return;
  const size_t at = static_cast<size_t>(index);
  const RowList& rows = lv_.items.list();
  if (rows[at].ImageKey.empty()) return;
  if (shown_.size() <= at) shown_.resize(at + 1);
  shown_[at] = {++heldStamp_, rows.slot_of(at), mask};
}

// The clear of the area below the rows that a paint taken over ended with:
// whole lines from its top down, all of the image as it was then, in the
// window colour. From its first position down no cell painted before it
// shows any more. The clears held are painted as one fill of the box they
// all lie in: a pixel of that box that none of them went over was outside
// the image when the topmost one was painted, and came into it later in the
// window colour too (the canvas's background).
void ListView::RowCanvas::HoldClear(const AreaBelowRows& area) {
  if (!area.any) return;
  if (!cleared_.any) {
    cleared_ = area;
  } else {
    cleared_.top = std::min(cleared_.top, area.top);
    cleared_.right = std::max(cleared_.right, area.right);
    cleared_.bottom = std::max(cleared_.bottom, area.bottom);
  }
  if (area.firstRow >= 0 && shown_.size() > static_cast<size_t>(area.firstRow))
    shown_.resize(static_cast<size_t>(area.firstRow));
}

}  // namespace bx
