// Where a row lies on the canvas and how wide it is, for rows of one height:
// the one place the control takes row positions, rectangles and widths from
// (painting, presses, the label editor, the canvas size, scrolling).
//
// Row i starts i rows from the top. Its picture cell runs from x = 1 to the
// band, which starts at height + 1: that is also where the label editor's
// left edge lies, and a press left of it falls on the picture. The text is
// drawn from a pixel further right. The box fills that paint a row reach one
// line past its rectangle (into the next row's first line), so a band of
// lines is reached by the row above it too.
//
// Two arithmetics, each where the control has always used it: painting forms
// rectangles in 32 bits (Top, Row, Cell), while the canvas height, the tops
// the list scrolls to and the editor's row are 16-bit values (Top16,
// Bottom16), which raise the overflow error past -32768 ... 32767. Widths and
// the row under a press are formed in single precision and rounded to 16 bits
// with halves to even; a height of 0 fails the division of RowAtY and
// PageRows.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/gdi/gdi.h"
#include "platform/runtime/checked_math.h"
#include "platform/runtime/types.h"

namespace bx {

struct RowGeometry {
  Integer height;

  // --- painting (32-bit) -------------------------------------------------------
  Long Top(Long row) const { return Mul32(row, height); }
  gdi::RECT Row(Long row) const {
    gdi::RECT r;
    r.top = Top(row);
    r.bottom = Add32(r.top, height);
    return r;
  }
  Integer BandLeft() const { return Add16(height, 1); }
  Integer TextLeft() const { return Add16(height, 2); }
  gdi::RECT Cell(Long row) const {
    gdi::RECT r = Row(row);
    r.left = 1;
    r.right = BandLeft();
    return r;
  }
  gdi::RECT Text(const gdi::RECT& row, Integer canvasWidth) const {
    gdi::RECT r = row;
    r.left = TextLeft();
    r.right = canvasWidth;
    return r;
  }
  // The rows of `rows` whose paint reaches the lines top ... bottom - 1
  // (height above 0): first > last when none does.
  Long FirstRowReaching(Long top) const { return std::max<Long>(0, top / height - 1); }
  Long LastRowReaching(Long bottom, Long rows) const {
    return std::min<Long>(rows - 1, (bottom - 1) / height);
  }
  // How many of `rows` rows start above the last of the canvas's lines
  // (`canvasHeight`, and at least the one line an empty canvas has): a row
  // starting at or below it paints nothing. All of them for a height of 0 or
  // less, whose rows all start at the top or above it.
  Long RowsOnCanvas(Single canvasHeight, Long rows) const {
    if (height <= 0) return rows;
    const double lines = std::max(1.0, std::ceil(static_cast<double>(canvasHeight)));
    const double reach = std::ceil(lines / height);
    return static_cast<Long>(std::clamp(reach, 0.0, static_cast<double>(rows)));
  }

  // --- 16-bit positions ----------------------------------------------------------
  // Whether row `row`'s top (the height of the rows above it) is a 16-bit value,
  // for the callers that give up quietly instead of raising the overflow.
  bool TopFits16(Integer row) const {
    const Long top = Long{row} * height;
    return top >= -32768 && top <= 32767;
  }
  Integer Top16(Integer row) const { return Mul16(row, height); }
  // The top, then the bottom: the overflow is raised by whichever leaves the range first.
  Integer Bottom16(Integer row) const { return Add16(Top16(row), height); }

  // The row under the canvas line y: the quotient y / height in single
  // precision, its integer part (the largest integer not above it, so a y
  // above the canvas gives -1 or less), rounded to 16 bits. A height of 0
  // raises error 11 (error 6 at y = 0), a row past the 16-bit range error 6.
  Integer RowAtY(Single y) const {
    return Round16(IntPart(DivSingle(y, static_cast<Single>(height))));
  }

  // The rows a page key moves in a viewport of `viewport` lines: the ceiling
  // of viewport / height (a single-precision quotient) less two, formed as
  // the quotient less two when it is whole, else its integer part less one.
  Integer PageRows(Integer viewport) const {
    const Single rows = DivSingle(static_cast<Single>(viewport), static_cast<Single>(height));
    const double whole = IntPart(rows);
    if (whole >= rows) return Round16(rows - 2.0f);
    return Round16(whole - 1.0);
  }

  // Where the label editor lies over the text part of the row starting at
  // rowTop: from the band's left edge to the client width less barWidth (the
  // vertical bar's, when it is shown), one row tall.
  struct Placement {
    Single left, top, width, height;
  };
  Placement Editor(Integer rowTop, Single clientWidth, Single barWidth) const {
    const Integer left = BandLeft();
    return {static_cast<Single>(left), static_cast<Single>(rowTop),
            clientWidth - static_cast<Single>(left) - barWidth, static_cast<Single>(height)};
  }

  // --- widths --------------------------------------------------------------------
  // A row's width from the canvas's measure of its text: the picture cell, a
  // gap and the text, text width + 2 + height + 1, each sum in single
  // precision, then rounded.
  Integer RowWidth(Single textWidth) const {
    Single w = textWidth;
    w = w + 2;
    w = w + static_cast<Single>(height);
    w = w + 1;
    return Round16(w);
  }
  // The width Delete measures the remaining rows with: one pixel less,
  // text width + 2 + height, rounded the same way.
  Integer DeleteRowWidth(Single textWidth) const {
    Single w = textWidth;
    w = w + 2;
    w = w + static_cast<Single>(height);
    return Round16(w);
  }
};

}  // namespace bx
