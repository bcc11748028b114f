// The canvas's persistent image as the rows are painted into it: the one
// place that knows painting waits (render/row_canvas.cpp, docs/canvas.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "control/list_view.h"

namespace bx {

class ListView::RowCanvas final : private ListView::CallEndWork {
 public:
  explicit RowCanvas(ListView& lv) : lv_(lv) {}
  // What waits is painted, as it was asked, when the control goes.
  ~RowCanvas();
  RowCanvas(const RowCanvas&) = delete;
  RowCanvas& operator=(const RowCanvas&) = delete;

  // What DrawItems asks of a shown list: every row repainted (index -1), or
  // one row (an index that names no row repaints only the area below them).
  void Repaint(Integer index);
  // The write barrier: the rows are about to change in this way.
  void BeforeRowsChange(const RowChange& change);
  // Before the image store changes: what waits paints from the pictures.
  void BeforeImagesChange() { Settle(); }
  bool waiting() const { return waiting_; }

 private:
  // Paints everything that waits.
  void Settle();
  // A sorted add on a shown list, about to store its row (text, key): takes
  // the waiting repaint over when its own full repaint covers it (true).
  bool TakeOverForAdd(const BStr& text, const BStr& key);
  // A sorted text change on a shown list, about to store the text: hands
  // the waiting repaint on to the full repaint that follows (true).
  bool HandOverForSort();
  // The add or text change that took the waiting repaint over has returned.
  void CallEnded() override;

  // What a canvas position's picture cell was left showing by the paints a
  // handed-on repaint skipped: the cell of the row stored in `record`, in
  // mask colour `mask`, painted as held paint `stamp` (0: nothing held).
  struct CellShown {
    std::uint32_t stamp = 0;
    std::uint32_t record = 0;
    OleColor mask = 0;
  };
  // What a canvas position last showed under the waiting repaint: the row
  // repaint asked there latest (`stamp`, 0 for none) in the look of its time.
  // A repaint noted with no full repaint waiting also keeps the rows of its
  // time and the part of the image it could reach then: the image's size,
  // above the area below the rows that was cleared right after it.
  struct RowRepaint {
    std::uint32_t stamp = 0;
    PaintLook look;
    Long rows = -1;  // -1: noted under the full repaint, with its rows
    Long reachRight = 0, reachBottom = 0;
  };

  void DeferFullRepaint();
  void PaintTakenOverNow(Long rows);
  void PaintHeld();
  void EndWaiting();
  void WaitForUse();
  bool PaintWaiting(int top, int bottom);  // true once all of it is painted
  void PaintBands(size_t firstBand, size_t lastBand);
  void PaintNoted(Long first, Long last, Long rows, Long top, Long bottom);
  void NoteRowRepaint(Integer index);
  bool NoteAlone(Integer index);
  void ClearBelowRowsNow(const PaintLook& look, Long rows);
  void MarkLinesToPaint(Long top, Long bottom);
  void ForgetNoted();
  bool CanNote(const PaintLook& look) const;
  void HandOver(bool holdCells);
  size_t BandCount();
  AreaBelowRows HeldBelowRows();
  Long RowsOnCanvas();
  bool SameGeometry() const;  // the waiting repaint's rows lie where the rows are now
  void HoldCellsOfRows(OleColor mask);
  void HoldCell(Integer index, OleColor mask);
  void HoldClear(const AreaBelowRows& area);

  ListView& lv_;
  // Something waiting for the canvas to be used: a full repaint of all rows
  // (full_), in the look it was asked in, or row repaints alone; its bands
  // of lines painted already.
  bool waiting_ = false;
  bool full_ = false;
  PaintLook look_;
  std::vector<bool> bandsDone_;
  size_t bandsLeft_ = 0;
  // By canvas position, the row repaint asked latest since, and the clear of
  // the area below the rows that the latest of them ended with.
  // The vector keeps its size between repaints; the positions noted are
  // listed, so that forgetting them costs what noting them did.
  std::vector<RowRepaint> noted_;
  std::vector<Integer> notedRows_;
  RowRepaint belowNoted_;
  std::uint32_t stamp_ = 0;
  // True while a sorted add or a sorted text change runs whose own full
  // repaint covers every paint on its way. What that repaint leaves alone
  // of the paints taken over is held until it runs: by canvas position, the
  // cell the position was last left showing (none where a clear below the
  // rows went over it since), and the box that all those clears lie in,
  // which is cleared as one; the order stamp of the latest cell. The
  // positions' vector keeps its storage between take-overs.
  bool takenOver_ = false;
  // Of the one under way: an add's (holding the container's notices), and
  // whether it took a waiting repaint over.
  bool addHolding_ = false;
  bool addTookOver_ = false;
  std::vector<CellShown> shown_;
  AreaBelowRows cleared_;
  std::uint32_t heldStamp_ = 0;
};

}  // namespace bx
