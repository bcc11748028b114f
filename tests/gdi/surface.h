// A memory DC with its own bitmap, for reading drawing results pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/soft/soft_gdi.h"

namespace bx::gdi_test {

using namespace bx::gdi;

inline constexpr COLORREF kWhite = 0xFFFFFF;
inline constexpr COLORREF kBlack = 0x000000;

class Surface {
 public:
  // bpp 32: a colour bitmap filled with `fill`; bpp 1: a monochrome one,
  // white when fill is non-zero.
  Surface(int width, int height, int bpp = 32, COLORREF fill = kWhite)
      : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(0);
    bitmap_ = bpp == 1 ? CreateBitmap(width, height, 1, 1, nullptr)
                       : CreateBitmapFromPixels(width, height, nullptr);
    old_ = SelectObject(dc_, bitmap_);
    Fill(fill);
  }
  ~Surface() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  int width() const { return width_; }
  int height() const { return height_; }

  void Fill(COLORREF color) {
    PixelView v = LockBitmap(bitmap_);
    std::uint32_t value = v.bits_per_pixel == 1 ? (color ? 0xFFFFFFu : 0u) : (color & 0xFFFFFFu);
    for (int i = 0; i < v.width * v.height; ++i) v.pixels[i] = value;
  }
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
  void Set(int x, int y, COLORREF c) { SetPixel(dc_, x, y, c); }
  void SetRow(int y, const std::vector<COLORREF>& colors) {
    for (size_t x = 0; x < colors.size(); ++x) Set(static_cast<int>(x), y, colors[x]);
  }
  std::vector<COLORREF> Row(int y) const {
    std::vector<COLORREF> r;
    for (int x = 0; x < width_; ++x) r.push_back(At(x, y));
    return r;
  }
  std::vector<COLORREF> Pixels() const {
    std::vector<COLORREF> all;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) all.push_back(At(x, y));
    return all;
  }
  // The pixels that differ from `background`.
  int CountNot(COLORREF background) const {
    int n = 0;
    for (COLORREF c : Pixels()) n += c != background;
    return n;
  }

 private:
  int width_, height_;
  HDC dc_ = 0;
  HBITMAP bitmap_ = 0;
  HGDIOBJ old_ = 0;
};

// Checks that a block frees every object it made.
class LeakCheck {
 public:
  LeakCheck() : before_(LiveObjectCount()) {}
  ~LeakCheck() { EXPECT_EQ(LiveObjectCount(), before_) << "objects left alive"; }

 private:
  std::size_t before_;
};

}  // namespace bx::gdi_test
