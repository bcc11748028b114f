// Drawing of the container's composed image: the classic look of the scroll
// bars, the command button and the text box, and the copy of a picture
// box's persistent image, each clipped to a rectangle of the image.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/host/font.h"
#include "platform/soft/soft_container.h"
#include "platform/soft/soft_controls.h"

namespace bx::soft::draw {

// A rectangle, right and bottom exclusive.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  Rect Intersect(const Rect& o) const;
};

// Where drawing lands: the image, and the part of it that may be touched.
struct Target {
  Image& image;
  Rect clip;
  void Fill(Rect r, std::uint32_t color);
  void Put(int x, int y, std::uint32_t color);
};

std::uint32_t SysColor(int index);

// A raised classic button face from (r.left, r.top) to (r.right, r.bottom).
void RaisedBox(Target& t, Rect r);
void ScrollBar(Target& t, const SoftScrollBar& bar, int x, int y);
void CommandButton(Target& t, Rect r);
// The picture box's persistent image with its top-left corner at (x, y).
void PictureImage(Target& t, SoftPictureBox& box, int x, int y);
// Some lines of a picture box's image and where they land in a target:
// `area` is the target's pixels they cover, Row(y) the image's pixels that
// go to line y of it, from area.left on.
struct PictureLines {
  gdi::PixelView view;
  Rect area;
  int x = 0, y = 0;  // where the image's top-left corner is
  const std::uint32_t* Row(int line) const { return view.row(line - y) + (area.left - x); }
};
// Reads the lines of the picture box's image (top-left corner at (x, y))
// that land inside the target's clip, with what waits to be painted there
// painted first, and hands them to `take` a few lines at a time, top to
// bottom. Nothing may be drawn into the box from `take`.
void ReadPicture(const Target& t, SoftPictureBox& box, int x, int y,
                 const std::function<void(const PictureLines&)>& take);
// A picture's pixel as the composed image holds it (its colour alone).
inline std::uint32_t ComposedPixel(std::uint32_t pixel) { return pixel & 0x00FFFFFF; }
// Where the text starts inside a text box, in pixels from its left edge.
int TextBoxTextLeft(const ChildDesign& design);
// The text, the selection (only while focused) and the caret (only while
// focused), in `font`.
void TextBox(Target& t, const SoftTextBox& box, Rect r, const Font& font, bool focused);
// How far the text box's content is scrolled left so that the caret shows.
int TextBoxScroll(const SoftTextBox& box, int box_width, gdi::HDC measuring_dc);

}  // namespace bx::soft::draw
