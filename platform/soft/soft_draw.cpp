#include "platform/soft/soft_draw.h"

#include <algorithm>

namespace bx::soft::draw {

Rect Rect::Intersect(const Rect& o) const {
  return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
          std::min(bottom, o.bottom)};
}

void Target::Fill(Rect r, std::uint32_t color) {
  r = r.Intersect(clip).Intersect({0, 0, image.width, image.height});
  if (r.empty()) return;
  const size_t stride = static_cast<size_t>(image.width), w = static_cast<size_t>(r.right - r.left);
  std::uint32_t* line = image.pixels.data() + static_cast<size_t>(r.top) * stride + r.left;
  if (w == 1) {  // the edges of the classic boxes
    for (int y = r.top; y < r.bottom; ++y, line += stride) *line = color;
    return;
  }
  for (int y = r.top; y < r.bottom; ++y, line += stride) std::fill_n(line, w, color);
}

void Target::Put(int x, int y, std::uint32_t color) {
  if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  image.pixels[static_cast<size_t>(y) * image.width + x] = color;
}

std::uint32_t SysColor(int index) { return gdi::GetSysColor(index) & 0x00FFFFFF; }

// The classic raised edge: a light outer line and a white inner line on the
// top and left, a dark outer line and a shadow inner line on the bottom and
// right, the button face inside.
void RaisedBox(Target& t, Rect r) {
  if (r.empty()) return;
  t.Fill(r, SysColor(gdi::COLOR_BTNFACE));
  const int w = r.right - r.left, h = r.bottom - r.top;
  auto frame = [&](Rect b, std::uint32_t top_left, std::uint32_t bottom_right) {
    if (b.empty()) return;
    t.Fill({b.left, b.top, b.right, b.top + 1}, top_left);
    t.Fill({b.left, b.top, b.left + 1, b.bottom}, top_left);
    t.Fill({b.left, b.bottom - 1, b.right, b.bottom}, bottom_right);
    t.Fill({b.right - 1, b.top, b.right, b.bottom}, bottom_right);
  };
  frame(r, SysColor(gdi::COLOR_3DLIGHT), SysColor(gdi::COLOR_3DDKSHADOW));
  if (w > 2 && h > 2)
    frame({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, SysColor(gdi::COLOR_BTNHIGHLIGHT),
          SysColor(gdi::COLOR_BTNSHADOW));
}

namespace {

// A pressed button: flat, framed by the shadow colour.
void PressedBox(Target& t, Rect r) {
  if (r.empty()) return;
  t.Fill(r, SysColor(gdi::COLOR_BTNSHADOW));
  t.Fill({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, SysColor(gdi::COLOR_BTNFACE));
}

enum class Direction { Up, Down, Left, Right };

// A solid triangle pointing `dir`, centred in r, sized from the button's
// smaller side (4 lines, 7 pixels wide on a 17-pixel button).
void Arrow(Target& t, Rect r, Direction dir, std::uint32_t color, int shift) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int rows = std::max(1, std::min(w, h) / 5 + 1);
  const int cx = r.left + w / 2 + shift, cy = r.top + h / 2 + shift;
  for (int i = 0; i < rows; ++i) {
    // i = 0 is the tip; each line is two pixels wider than the last.
    const int half = i;
    const int along = i - rows / 2;
    switch (dir) {
      case Direction::Up:
        t.Fill({cx - half, cy + along, cx + half + 1, cy + along + 1}, color);
        break;
      case Direction::Down:
        t.Fill({cx - half, cy - along, cx + half + 1, cy - along + 1}, color);
        break;
      case Direction::Left:
        t.Fill({cx + along, cy - half, cx + along + 1, cy + half + 1}, color);
        break;
      case Direction::Right:
        t.Fill({cx - along, cy - half, cx - along + 1, cy + half + 1}, color);
        break;
    }
  }
}

}  // namespace

// The classic bar: the track in the scroll-bar colour, square arrow buttons
// at both ends, and the thumb as a raised button. A disabled bar shows grey
// arrows and no thumb; a pressed arrow looks pressed.
void ScrollBar(Target& t, const SoftScrollBar& bar, int x, int y) {
  const SoftScrollBar::Layout l = bar.Measure();
  const bool v = bar.vertical();
  auto span = [&](int start, int length) {
    return v ? Rect{x, y + start, x + l.thickness, y + start + length}
             : Rect{x + start, y, x + start + length, y + l.thickness};
  };
  Target clipped{t.image, t.clip.Intersect(span(0, l.length))};
  clipped.Fill(span(0, l.length), SysColor(gdi::COLOR_SCROLLBAR));
  const std::uint32_t glyph =
      SysColor(bar.Enabled() ? gdi::COLOR_BTNTEXT : gdi::COLOR_GRAYTEXT);
  const auto pressed = bar.pressed();
  const Rect less = span(0, l.arrow), more = span(l.length - l.arrow, l.arrow);
  const bool less_down = pressed == SoftScrollBar::Part::LessArrow;
  const bool more_down = pressed == SoftScrollBar::Part::MoreArrow;
  less_down ? PressedBox(clipped, less) : RaisedBox(clipped, less);
  more_down ? PressedBox(clipped, more) : RaisedBox(clipped, more);
  Arrow(clipped, less, v ? Direction::Up : Direction::Left, glyph, less_down ? 1 : 0);
  Arrow(clipped, more, v ? Direction::Down : Direction::Right, glyph, more_down ? 1 : 0);
  if (l.thumb_length > 0) RaisedBox(clipped, span(l.thumb_start, l.thumb_length));
}

void CommandButton(Target& t, Rect r) { RaisedBox(t, r); }

void ReadPicture(const Target& t, SoftPictureBox& box, int x, int y,
                 const std::function<void(const PictureLines&)>& take) {
  // Only the lines in view are read, so a tall canvas brings only those up
  // to date.
  const Rect image{0, 0, t.image.width, t.image.height};
  const Rect wanted =
      Rect{x, y, x + box.image_width(), y + box.image_height()}.Intersect(t.clip).Intersect(image);
  if (wanted.empty()) return;
  box.ReadLines(wanted.top - y, wanted.bottom - y,
                [&](const gdi::PixelView& view, int first, int end) {
                  PictureLines lines{view, {}, x, y};
                  const int w = std::min(box.image_width(), view.width);
                  const int h = std::min(box.image_height(), view.height);
                  lines.area = Rect{x, y + first, x + w, y + std::min(end, h)}
                                   .Intersect(t.clip)
                                   .Intersect(image);
                  if (!lines.area.empty()) take(lines);
                });
}

void PictureImage(Target& t, SoftPictureBox& box, int x, int y) {
  ReadPicture(t, box, x, y, [&](const PictureLines& lines) {
    const Rect& r = lines.area;
    for (int py = r.top; py < r.bottom; ++py) {
      const std::uint32_t* from = lines.Row(py);
      std::uint32_t* to = t.image.pixels.data() + static_cast<size_t>(py) * t.image.width + r.left;
      for (int px = r.left; px < r.right; ++px) *to++ = ComposedPixel(*from++);
    }
  });
}

// A text box with a border has a 2-pixel sunken edge; the text starts one
// pixel inside whatever edge there is.
int TextBoxTextLeft(const ChildDesign& design) { return (design.border ? 2 : 0) + 1; }

namespace {

int Extent(gdi::HDC dc, BStrView text) {
  gdi::SIZE size;
  if (!text.empty())
    gdi::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

}  // namespace

int TextBoxScroll(const SoftTextBox& box, int box_width, gdi::HDC dc) {
  const int left = TextBoxTextLeft(box.design());
  const int room = box_width - 2 * left;
  const BStr text = box.Text();
  const int caret_x = Extent(dc, BStrView(text).substr(0, static_cast<size_t>(box.caret())));
  return room > 0 && caret_x > room ? caret_x - room : 0;
}

void TextBox(Target& t, const SoftTextBox& box, Rect r, const Font& font, bool focused) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0 || r.Intersect(t.clip).empty()) return;
  gdi::HBITMAP bitmap = gdi::CreateBitmapFromPixels(w, h, nullptr);
  gdi::HDC dc = gdi::CreateCompatibleDC(0);
  gdi::HFONT hfont = gdi::CreateFontFromDesc(font);
  if (!bitmap || !dc) {
    if (bitmap) gdi::DeleteObject(bitmap);
    if (dc) gdi::DeleteDC(dc);
    if (hfont) gdi::DeleteObject(hfont);
    return;
  }
  const gdi::HGDIOBJ old_bitmap = gdi::SelectObject(dc, bitmap);
  const gdi::HGDIOBJ old_font = hfont ? gdi::SelectObject(dc, hfont) : 0;
  // Characters the font lacks come from a fallback face, as in a desktop
  // edit box (MeasureIn measures the same way).
  gdi::SetGlyphFallback(dc, true);
  const gdi::PixelView view = gdi::LockBitmap(bitmap);
  Image local{w, h, std::vector<std::uint32_t>(static_cast<size_t>(w) * h)};
  {
    // Background and edge, drawn straight into the bitmap.
    Target inner{local, {0, 0, w, h}};
    inner.Fill({0, 0, w, h}, SysColor(gdi::COLOR_WINDOW));
    if (box.design().border) {
      inner.Fill({0, 0, w, 1}, SysColor(gdi::COLOR_BTNSHADOW));
      inner.Fill({0, 0, 1, h}, SysColor(gdi::COLOR_BTNSHADOW));
      inner.Fill({1, 1, w - 1, 2}, SysColor(gdi::COLOR_3DDKSHADOW));
      inner.Fill({1, 1, 2, h - 1}, SysColor(gdi::COLOR_3DDKSHADOW));
      inner.Fill({0, h - 1, w, h}, SysColor(gdi::COLOR_BTNHIGHLIGHT));
      inner.Fill({w - 1, 0, w, h}, SysColor(gdi::COLOR_BTNHIGHLIGHT));
      inner.Fill({1, h - 2, w - 1, h - 1}, SysColor(gdi::COLOR_3DLIGHT));
      inner.Fill({w - 2, 1, w - 1, h - 1}, SysColor(gdi::COLOR_3DLIGHT));
    }
    for (int y = 0; y < h; ++y)
      std::copy_n(local.pixels.data() + static_cast<size_t>(y) * w, w,
                  view.pixels + static_cast<size_t>(y) * view.stride_pixels);
  }
  const BStr text = box.Text();
  const int left = TextBoxTextLeft(box.design());
  const int scroll = TextBoxScroll(box, w, dc);
  gdi::TEXTMETRICW tm;
  gdi::GetTextMetricsW(dc, &tm);
  const int text_y = (h - tm.tmHeight) / 2;
  const size_t sel_start = static_cast<size_t>(box.SelStart());
  const size_t sel_end = std::min(text.size(), sel_start + static_cast<size_t>(box.SelLength()));
  const bool show_selection = focused && sel_end > sel_start;
  auto segment = [&](size_t from, size_t to, bool selected) {
    if (to <= from) return;
    const int x = left - scroll + Extent(dc, BStrView(text).substr(0, from));
    if (selected) {
      gdi::SetBkMode(dc, gdi::OPAQUE);
      gdi::SetBkColor(dc, SysColor(gdi::COLOR_HIGHLIGHT));
      gdi::SetTextColor(dc, SysColor(gdi::COLOR_HIGHLIGHTTEXT));
    } else {
      gdi::SetBkMode(dc, gdi::TRANSPARENT);
      gdi::SetTextColor(dc, SysColor(box.Enabled() ? gdi::COLOR_WINDOWTEXT : gdi::COLOR_GRAYTEXT));
    }
    gdi::TextOutW(dc, x, text_y, text.data() + from, static_cast<int>(to - from));
  };
  if (show_selection) {
    segment(0, sel_start, false);
    segment(sel_start, sel_end, true);
    segment(sel_end, text.size(), false);
  } else {
    segment(0, text.size(), false);
  }
  if (focused) {
    // The caret: a one-pixel line as tall as the font, at the caret's
    // character boundary.
    const int caret_x =
        left - scroll + Extent(dc, BStrView(text).substr(0, static_cast<size_t>(box.caret())));
    const std::uint32_t color = SysColor(gdi::COLOR_WINDOWTEXT);
    for (int y = std::max(0, text_y); y < std::min(h, text_y + tm.tmHeight); ++y)
      if (caret_x >= 0 && caret_x < w) view.pixels[static_cast<size_t>(y) * view.stride_pixels + caret_x] = color;
  }
  // Copy the result into the target.
  const Rect visible = r.Intersect(t.clip).Intersect({0, 0, t.image.width, t.image.height});
  for (int y = visible.top; y < visible.bottom; ++y)
    for (int x = visible.left; x < visible.right; ++x)
      t.image.pixels[static_cast<size_t>(y) * t.image.width + x] =
          view.pixels[static_cast<size_t>(y - r.top) * view.stride_pixels + (x - r.left)] &
          0x00FFFFFF;
  gdi::SelectObject(dc, old_bitmap);
  if (hfont) {
    gdi::SelectObject(dc, old_font);
    gdi::DeleteObject(hfont);
  }
  gdi::DeleteObject(bitmap);
  gdi::DeleteDC(dc);
}

}  // namespace bx::soft::draw
