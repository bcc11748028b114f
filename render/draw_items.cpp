// Row rendering: every change to what the rows show ends here. The canvas
// keeps its drawing in a persistent image, so a row is painted once when it
// changes and scrolling only moves the canvas.
#include <algorithm>
#include <string>

#include "control/list_view.h"
#include "control/row_geometry.h"
#include "platform/gdi/gdi.h"
#include "render/paint_effects.h"
#include "render/row_canvas.h"

namespace bx {

namespace {

// OLE colours naming system colours, so the rows follow the user's scheme.
constexpr OleColor kWindow = OleSystemColor(gdi::COLOR_WINDOW);
constexpr OleColor kWindowText = OleSystemColor(gdi::COLOR_WINDOWTEXT);
constexpr OleColor kHighlight = OleSystemColor(gdi::COLOR_HIGHLIGHT);
constexpr OleColor kHighlightText = OleSystemColor(gdi::COLOR_HIGHLIGHTTEXT);
constexpr OleColor kButtonFace = OleSystemColor(gdi::COLOR_BTNFACE);
constexpr OleColor kGrayText = OleSystemColor(gdi::COLOR_GRAYTEXT);

struct RowColours {
  OleColor band;
  OleColor text;
};

// The band and text colours of a row by its state. A selection that has lost
// the focus keeps the highlight text colour on a button-face band; hiding
// the selection draws the row as if it were not selected; a disabled
// control draws every row greyed on the window colour.
RowColours ChooseRowColours(bool selected, bool enabled, bool focused, bool hideSelection) {
  if (!enabled) return {kWindow, kGrayText};
  if (!selected) return {kWindow, kWindowText};
  if (focused) return {kHighlight, kHighlightText};
  if (!hideSelection) return {kButtonFace, kHighlightText};
  return {kWindow, kWindowText};
}

// DrawTextA format bits for the alignments DrawItemText accepts.
gdi::UINT HorizontalFormat(Long align) {
  switch (align) {
    case 1: return gdi::DT_RIGHT;
    case 2: return gdi::DT_CENTER;
    default: return gdi::DT_LEFT;
  }
}

gdi::UINT VerticalFormat(Long valign) {
  switch (valign) {
    case 1: return gdi::DT_SINGLELINE;
    case 2: return gdi::DT_SINGLELINE | gdi::DT_VCENTER;
    default: return 0;  // top, lines wrap at word breaks
  }
}

}  // namespace

ListView::PaintLook ListView::CurrentLook() {
  PaintLook look;
  // Read as the properties read them (every row repaint asks).
  look.enabled = UserControl.Enabled();
  look.focused = IsTrue(hasFocus);
  look.hideSelection = IsTrue(hideSelection);
  look.itemHeight = itemHeight;
  look.mask = maskColor;
  return look;
}

void ListView::DrawItems(Integer index) {
  bx::Trapped([&] {
    // An empty list is cleared even while hidden, so it comes up blank.
    if (Count() == 0) Picture1->Cls();
    if (!IsTrue(isShown)) return;

    // The canvas decides when (render/row_canvas.cpp).
    canvas->Repaint(index);
  });
}

void ListView::PaintRows(Integer index) {
  // A single-row repaint goes straight to its row's lines (an index that
  // names no row paints none); a full repaint paints them all.
  const Long rows = Count();
  const Long lastIndex = rows - 1;
  const PaintLook look = CurrentLook();
  if (index == -1) {
    PaintRowSpan(0, lastIndex, true, look, rows);
  } else {
    PaintRowSpan(index, (index >= 0 && index <= lastIndex) ? index : Long{-1}, true, look, rows);
  }
}

void ListView::PaintRowSpan(Long firstRow, Long lastRow, bool clearBelow, const PaintLook& look,
                            Long rowCount) {
  bx::Trapped([&] {
    // The context and the width serve the whole call.
    const gdi::HDC hdc = Picture1->hDC();
    const Integer canvasWidth =
        look.canvasWidth >= 0 ? look.canvasWidth : Round16(Picture1->ScaleWidth());
    const Integer height = look.itemHeight;
    const RowGeometry rows{height};
    const Integer bandLeft = rows.BandLeft();
    const Integer lastIndex = Narrow16(rowCount - 1);
    // Rows below the canvas would be clipped away entirely.
    lastRow = std::min(lastRow, rows.RowsOnCanvas(Picture1->ScaleHeight(), rowCount) - 1);

    for (Long i = firstRow; i <= lastRow; ++i) {
      const Integer row = static_cast<Integer>(i);
      // A copy of what is painted: painting tells the container that the
      // canvas changed, and a host answering that (a resize that ends an open
      // edit, whose handlers add or delete rows) may move the rows while this
      // one is painted.
      const ItemRecord& stored = Row(row);
      const struct {
        BStr Text, ImageKey;
        Boolean Selected;
      } item{stored.Text, stored.ImageKey, stored.Selected};

      const RowColours colours =
          ChooseRowColours(IsTrue(item.Selected), look.enabled, look.focused, look.hideSelection);
      const gdi::RECT rowRect = rows.Row(i);
      Picture1->FillBox(bandLeft, rowRect.top, canvasWidth, rowRect.bottom, colours.band);
      Picture1->SetForeColor(colours.text);

      // A row without a key leaves its cell alone: whatever it showed stays.
      if (!item.ImageKey.empty()) PaintCell(item.ImageKey, rows.Cell(i), rowRect.bottom, look.mask);

      DrawItemText(hdc, item.Text, rows.Text(rowRect, canvasWidth), 0, 2);
    }

    // The area below the last row is cleared on every call, so rows that
    // were deleted or moved up leave nothing behind.
    if (!clearBelow) return;
    // That is where the walk over the rows counted at the start would end,
    // even if a host's handler added or removed rows meanwhile; the width is
    // the one the rows were painted with.
    const AreaBelowRows below = BelowRows(Long{lastIndex} + 1, canvasWidth, height);
    if (below.any) Picture1->FillBox(0, below.top, below.right, below.bottom, kWindow);
  });
}

// A row's picture cell: cleared down to `fillBottom` (the first line of the
// next row), then its picture.
void ListView::PaintCell(const BStr& key, gdi::RECT cellRect, Long fillBottom, OleColor mask) {
  PictureRef picture = GetImage(key);
  Picture1->FillBox(1, static_cast<Single>(cellRect.top), static_cast<Single>(cellRect.right),
                    static_cast<Single>(fillBottom), kWindow);
  if (picture) DrawItemImage(picture, cellRect, mask);
}

ListView::AreaBelowRows ListView::BelowRows(Long rowCount, Integer canvasWidth, Integer height) {
  return BelowRows(rowCount, canvasWidth, height, Picture1->ScaleHeight());
}

ListView::AreaBelowRows ListView::BelowRows(Long rowCount, Integer canvasWidth, Integer height,
                                            Single scaleHeight) {
  AreaBelowRows area;
  const Long top = RowGeometry{height}.Top(rowCount);
  if (scaleHeight > static_cast<Single>(top)) {
    area.any = true;
    area.firstRow = rowCount;
    area.top = static_cast<Single>(top);
    area.right = canvasWidth;
    area.bottom = scaleHeight;
  }
  return area;
}

void ListView::DrawItemText(gdi::HDC hdc, const BStr& text, gdi::RECT rect, Long align,
                            Long valign) {
  bx::Trapped([&] {
    // Drawn as its ANSI form: the text stops at a NUL it holds itself.
    const gdi::UINT format =
        gdi::DT_NOPREFIX | gdi::DT_WORDBREAK | HorizontalFormat(align) | VerticalFormat(valign);
    if (Sub32(rect.bottom, rect.top) <= 0 || Sub32(rect.right, rect.left) <= 0) return;
    gdi::DrawTextAsAnsi(hdc, text, &rect, format);
  });
}

void ListView::DrawItemImage(const PictureRef& picture, gdi::RECT rect, OleColor mask) {
  bx::Trapped([&] {
    // A cell that starts past 32767 has no 16-bit position for its picture,
    // centred or cut: the picture is skipped (as the overflow below would
    // skip it), without raising an error for every such row.
    if (rect.top > 32767) return;
    // The width stays fractional until the last moment; the height is whole
    // from the start. Both are centred with ties to even.
    Single w = Picture1->ScaleX(static_cast<Single>(picture->Width()), kScaleHimetric,
                                kScalePixels);
    Integer h = Round16(Picture1->ScaleY(static_cast<Single>(picture->Height()),
                                         kScaleHimetric, kScalePixels));
    const Single cellWidth = static_cast<Single>(Sub32(rect.right, rect.left));
    const Single cellHeight = static_cast<Single>(Sub32(rect.bottom, rect.top));

    // A picture larger than its cell is cut from its top-left corner.
    Single x;
    if (w > cellWidth) {
      x = static_cast<Single>(rect.left);
      w = cellWidth;
    } else {
      x = static_cast<Single>(rect.left) + (cellWidth - w) / 2;
    }

    // The vertical position is 16-bit: a picture starting past 32767 is
    // skipped through the trap, leaving its cell cleared.
    Integer y;
    if (h > cellHeight) {
      y = Narrow16(rect.top);
      h = Round16(cellHeight);
    } else {
      y = Round16(static_cast<double>(rect.top) + (cellHeight - h) / 2.0);
    }

    const gdi::HDC hdc = Picture1->hDC();
    if (!painter) painter = std::make_unique<PaintEffects>();
    painter->PaintTransparentStdPic(hdc, Round32(x), y, Round32(w), h, picture, 0, 0, mask,
                                    picture->hPal());
  });
}

}  // namespace bx
