// Canvas geometry: how large the canvas is, which part of it is in view, how
// far a page key moves, and the two resize handlers that keep the canvas, the
// scroll bars and the label editor in place.
//
// Row positions, sizes and offsets are 16-bit values (Add16, Sub16, Mul16);
// client sizes and bar thickness arrive as floats and become 16-bit values
// only where they are rounded (Round16, halves to even).
#include <cmath>

#include "control/list_view.h"
#include "scroll/scroll_list.h"

namespace bx {

void ListView::SizeCanvas() {
  bx::Trapped([&] {
    const Single clientWidth = UserControl.ScaleWidth();
    const Single clientHeight = UserControl.ScaleHeight();

    // 1. and 2. As tall as all rows, but never shorter than the client area.
    // Rows taller together than 16 bits can hold leave the canvas as it is;
    // the check spares raising the overflow for every row added past them.
    // (The height of all rows is the top of the row after the last.)
    const RowGeometry geometry = Geometry();
    if (!geometry.TopFits16(Count())) return;
    const Integer totalHeight = geometry.Top16(Count());
    Integer canvasHeight = totalHeight;
    if (static_cast<Single>(totalHeight) < clientHeight) canvasHeight = Round16(clientHeight);

    // 3. As wide as the client area, or as the widest row when that is wider.
    Integer canvasWidth = Round16(clientWidth);
    if (canvasWidth < widestItem) canvasWidth = widestItem;

    // 4. to 8. Which bars the new size will call for; each bar takes room
    // from the other direction and may call for the other bar.
    const Integer barWidth = Round16(VScroll1->Width());
    const Integer barHeight = Round16(HScroll1->Height());
    const Integer overflowH = Round16(static_cast<Single>(canvasWidth) - clientWidth);
    const Integer overflowV = Round16(static_cast<Single>(canvasHeight) - clientHeight);
    bool wantsH = overflowH > 0;
    bool wantsV = overflowV > 0;
    if (wantsH && static_cast<Single>(overflowV) + HScroll1->Height() > 0.0f) wantsV = true;
    if (wantsV && static_cast<Single>(overflowH) + VScroll1->Width() > 0.0f) wantsH = true;

    // 9. and 10. A canvas that is larger than its rows only because the
    // client area is larger ends at the edge of the bar that will be shown,
    // so that the bar does not make the other bar necessary. The sums are
    // compared in 32 bits: rows within a bar's thickness of the 16-bit limit
    // leave nothing to trim, and must not stop the canvas from growing to
    // hold them (the last rows of a 32767-pixel list would be out of reach).
    if (wantsH && Add32(totalHeight, barHeight) < Long{canvasHeight}) {
      canvasHeight = Sub16(canvasHeight, barHeight);
    }
    if (wantsV && Add32(barWidth, widestItem) < Long{canvasWidth}) {
      canvasWidth = Sub16(canvasWidth, barWidth);
    }

    // 11. Back at the origin, whatever the bars' values; moving the canvas
    // runs Picture1_Resize when the size changed, which lays the bars out.
    Picture1->Move(0.0f, 0.0f, static_cast<Single>(canvasWidth),
                   static_cast<Single>(canvasHeight));
  });
}

// The client height less the horizontal bar when that bar is shown, rounded.
// It is a step of EnsureVisible and PageSize rather than an operation of its
// own, so a failure here ends the caller, under the caller's trap.
Integer ListView::ViewportHeight() {
  if (HScroll1->Visible()) return Round16(UserControl.ScaleHeight() - HScroll1->Height());
  return Round16(UserControl.ScaleHeight());
}

void ListView::EnsureVisible() {
  bx::Trapped([&] {
    if (currentIndex == -1) return;

    // A row whose top lies past the 16-bit range cannot be scrolled to; the
    // check spares raising the overflow on every selection of such a row.
    const RowGeometry geometry = Geometry();
    if (!geometry.TopFits16(currentIndex)) return;
    const Integer rowTop = geometry.Top16(currentIndex);
    const Integer rowBottom = geometry.Bottom16(currentIndex);

    // The offset comes from where the canvas is, not from the bar.
    const Integer viewport = ViewportHeight();
    const Integer offset = Round16(std::fabs(Picture1->Top()));
    const Integer viewBottom = Add16(offset, viewport);

    // Setting the value runs the bar's Change handler, which moves the canvas.
    if (rowTop < offset) {
      VScroll1->SetValue(rowTop);
    } else if (rowBottom > viewBottom) {
      VScroll1->SetValue(Sub16(rowBottom, viewport));
    }
  });
}

Integer ListView::PageSize() {
  Integer result = 0;
  Trapped([&] {
    const Integer viewport = ViewportHeight();
    result = RowGeometry{ItemHeight()}.PageRows(viewport);
  });
  return result;
}

// Lays the editor over the text part of the row that starts at rowTop, up to
// the vertical bar when it is shown. It is a step shared by StartLabelEdit
// and UserControl_Resize, so a failure (a negative width the editor refuses)
// ends the caller.
void ListView::PlaceEditorOnRow(Integer rowTop) {
  const Single barWidth = VScroll1->Visible() ? VScroll1->Width() : 0.0f;
  const RowGeometry::Placement at = Geometry().Editor(rowTop, UserControl.ScaleWidth(), barWidth);
  Text1->Move(at.left, at.top, at.width, at.height);
}

void ListView::UserControl_Resize() {
  Trapped([&] {
    SizeCanvas();

    const Single clientWidth = UserControl.ScaleWidth();
    const Single clientHeight = UserControl.ScaleHeight();
    if (!scroller) scroller = std::make_unique<cScrollList>(UserControl);
    scroller->LayoutBars(clientWidth, clientHeight);

    UserControl.Refresh();

    // An open editor follows its row and the new client width. Unlike
    // StartLabelEdit, this leaves the horizontal bar where it is. The row
    // tops are 16-bit: the editor goes to the current row when its top is
    // in range, and rows reaching past the range then end the handler
    // before the repaint (an editor on a row past them stays where it is).
    if (Text1->Visible()) {
      const RowGeometry geometry = Geometry();
      const Integer rows = Count();
      if (currentIndex >= 0 && currentIndex < rows && geometry.TopFits16(currentIndex)) {
        PlaceEditorOnRow(geometry.Top16(currentIndex));
      }
      (void)geometry.Top16(rows);
    }

    DrawItems(-1);
  });
}

void ListView::Picture1_Resize() {
  Trapped([&] {
    // The bars are laid out for the control's client area, never the canvas's.
    const Single clientWidth = UserControl.ScaleWidth();
    const Single clientHeight = UserControl.ScaleHeight();
    if (!scroller) scroller = std::make_unique<cScrollList>(UserControl);
    scroller->LayoutBars(clientWidth, clientHeight);
  });
}

void ListView::HScroll1_Change() {
  Trapped([&] {
    if (!scroller) scroller = std::make_unique<cScrollList>(UserControl);
    scroller->HScrollChanged();
    // Clicking a bar takes the focus from the list; give it back to the canvas
    // (an open editor loses the focus by this and commits its edit).
    if (IsTrue(hasFocus)) Trapped([&] { Picture1->SetFocus(); });
  });
}

void ListView::VScroll1_Change() {
  Trapped([&] {
    if (!scroller) scroller = std::make_unique<cScrollList>(UserControl);
    scroller->VScrollChanged();
    if (IsTrue(hasFocus)) Trapped([&] { Picture1->SetFocus(); });
  });
}

}  // namespace bx
