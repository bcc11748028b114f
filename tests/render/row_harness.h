// A list control sited in the software container, driven the way a host
// drives it, with helpers that read the canvas's persistent image.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "control/list_view.h"
#include "platform/gdi/soft/soft_gdi.h"
#include "platform/soft/soft_container.h"

namespace bx::render_test {

using gdi::COLORREF;

inline COLORREF Sys(int index) { return gdi::GetSysColor(index) & 0xFFFFFF; }

// A colour scheme in which every colour the rows may use is different, so a
// pixel tells which table entry painted it.
inline void UseDistinctScheme() {
  gdi::ResetSysColors();
  gdi::SetSysColorValue(gdi::COLOR_WINDOW, 0xF4F8FC);
  gdi::SetSysColorValue(gdi::COLOR_WINDOWTEXT, 0x800000);
  gdi::SetSysColorValue(gdi::COLOR_HIGHLIGHT, 0x008000);
  gdi::SetSysColorValue(gdi::COLOR_HIGHLIGHTTEXT, 0x00FFFF);
  gdi::SetSysColorValue(gdi::COLOR_BTNFACE, 0xB0B0B0);
  gdi::SetSysColorValue(gdi::COLOR_GRAYTEXT, 0x0000C0);
  gdi::SetSysColorValue(gdi::COLOR_BTNTEXT, 0x404040);
}

// A rectangle of canvas pixels, right and bottom exclusive.
struct Box {
  int left, top, right, bottom;
};

class RowHarness {
 public:
  explicit RowHarness(int width = 200, int height = 120) : container(width, height) {
    container.Load(ListView::Design());
    list = std::make_shared<ListView>(container);
    container.Site(list);
    container.Initialize();
    container.InitProperties();
    container.Resize(width, height);
  }
  ~RowHarness() {
    if (!terminated) container.Terminate();
  }

  IPictureBox& canvas() { return container.PictureBox("Picture1"); }
  int canvas_width() { return static_cast<int>(canvas().ScaleWidth()); }
  int canvas_height() { return static_cast<int>(canvas().ScaleHeight()); }

  // Gives the rows a big bold font, so that glyph stems cover whole pixels
  // and the text colour shows unblended.
  void UseBigFont(Integer itemHeight = 30) {
    list->SetFont(std::make_shared<Font>(u"Liberation Sans", 14, true));
    list->LetItemHeight(itemHeight);
  }

  void Add(const char* text, const char* key = "") {
    list->Add(ToBStr(text), ToBStr(key));
  }

  // Paints the whole canvas in one colour behind the control's back, so a
  // test can see which pixels a repaint touched.
  void Scribble(OleColor colour) {
    canvas().FillBox(0, 0, static_cast<Single>(canvas_width()),
                     static_cast<Single>(canvas_height()), colour);
  }

  COLORREF At(int x, int y) { return container.CanvasPixel(x, y) & 0xFFFFFF; }

  std::set<COLORREF> ColoursIn(Box b) {
    std::set<COLORREF> out;
    for (int y = b.top; y < b.bottom; ++y)
      for (int x = b.left; x < b.right; ++x) out.insert(At(x, y));
    return out;
  }

  // Empty when every pixel of the box has the colour; otherwise names the
  // first one that differs.
  std::string Uniform(Box b, COLORREF colour) {
    for (int y = b.top; y < b.bottom; ++y) {
      for (int x = b.left; x < b.right; ++x) {
        if (At(x, y) != colour) {
          std::ostringstream s;
          s << "pixel " << x << "," << y << " is 0x" << std::hex << At(x, y) << ", not 0x"
            << colour;
          return s.str();
        }
      }
    }
    return {};
  }

  // The smallest box holding every pixel of `b` that is not `background`
  // (all zero when there is none).
  Box Ink(Box b, COLORREF background) {
    Box ink{0, 0, 0, 0};
    bool any = false;
    for (int y = b.top; y < b.bottom; ++y) {
      for (int x = b.left; x < b.right; ++x) {
        if (At(x, y) == background) continue;
        if (!any) ink = {x, y, x + 1, y + 1};
        any = true;
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x + 1);
        ink.bottom = std::max(ink.bottom, y + 1);
      }
    }
    return ink;
  }

  void Terminate() {
    container.Terminate();
    terminated = true;
  }

  soft::SoftContainer container;
  std::shared_ptr<ListView> list;
  bool terminated = false;
};

inline bool operator==(const Box& a, const Box& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& o, const Box& b) {
  return o << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}

}  // namespace bx::render_test
