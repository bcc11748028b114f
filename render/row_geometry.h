// Where a row lies on the canvas, for rows of one height: the one place the
// painting code takes its rectangles from. Row i starts i rows from the top;
// its band starts right of its picture cell; its text starts a pixel further
// right. The box fills that paint a row reach one line past its rectangle
// (into the next row's first line), so a band of lines is reached by the
// row above it too.
#pragma once

#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/runtime/checked_math.h"
#include "platform/runtime/types.h"

namespace bx {

struct RowGeometry {
  Integer height;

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
};

}  // namespace bx
