// Deferred painting against painting straight away, at the level of the
// drawing services: the same random run of fills, texts, blits (into the
// image, out of it, and from the image onto itself), pixel reads and writes
// and size changes on two bitmaps, one deferred and one not, must leave the
// same pixels, with reads in between answering the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/soft/soft_gdi.h"
#include "platform/gdi/soft/soft_state.h"
#include "platform/host/font.h"

namespace bx {
namespace {

using namespace bx::gdi;

struct Canvas {
  HDC dc = 0;
  HBITMAP bitmap = 0;
  HGDIOBJ old_bitmap = 0, old_font = 0;
  HFONT font = 0;
  int width, height;

  Canvas(int w, int h, bool deferred) : width(w), height(h) {
    dc = CreateCompatibleDC(0);
    bitmap = CreateBitmapFromPixels(w, h, nullptr);
    old_bitmap = SelectObject(dc, bitmap);
    font = CreateFontFromDesc(Font(u"MS Sans Serif", 8.25));
    old_font = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    if (deferred) SetBitmapDeferred(bitmap, true);
  }
  ~Canvas() {
    SelectObject(dc, old_bitmap);
    SelectObject(dc, old_font);
    DeleteObject(bitmap);
    DeleteObject(font);
    DeleteDC(dc);
  }
  std::vector<std::uint32_t> All() const {
    const PixelView v = LockBitmap(bitmap);
    std::vector<std::uint32_t> all;
    for (int y = 0; y < v.height; ++y) {
      const std::uint32_t* row = v.pixels + static_cast<size_t>(y) * v.stride_pixels;
      all.insert(all.end(), row, row + v.width);
    }
    return all;
  }
};

// A small source: a colour picture, also offered through a DC.
struct Source {
  HDC dc = 0;
  HBITMAP bitmap = 0;
  HGDIOBJ old = 0;
  Source(int w, int h, std::uint32_t seed, int bpp) {
    std::vector<std::uint32_t> px(static_cast<size_t>(w) * h);
    std::vector<std::uint8_t> bits(px.size());
    for (size_t i = 0; i < px.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      px[i] = (seed >> 8) & 0xFFFFFF;
      if (i % 5 == 0) px[i] = 0xFF00FF;
      bits[i] = (seed >> 20) & 1;
    }
    dc = CreateCompatibleDC(0);
    bitmap = bpp == 1 ? CreateMonoBitmapFromBits(w, h, bits.data())
                      : CreateBitmapFromPixels(w, h, px.data());
    old = SelectObject(dc, bitmap);
    SetBkColor(dc, 0xFF00FF);
  }
  ~Source() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

// Runs `steps` random operations on `c`; every read is appended to `reads`.
// With clip_ops, the DC's clip is now and then narrowed or removed too.
void RunSequence(Canvas& c, unsigned seed, int steps, std::vector<std::uint32_t>& reads,
                 bool clip_ops = false) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Source colour(20, 20, seed, 32), mono(20, 20, seed + 1, 1);
  static constexpr DWORD kRops[] = {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, DSna, NOTSRCCOPY,
                                    MERGEPAINT, PATCOPY, PATINVERT, DSTINVERT, BLACKNESS,
                                    WHITENESS, SRCERASE};
  for (int step = 0; step < steps; ++step) {
    const int x = pick(-10, c.width), y = pick(-10, c.height);
    const int w = pick(0, 60), h = pick(0, 40);
    switch (pick(0, clip_ops ? 12 : 11)) {
      case 0:
      case 1:
      case 2: {  // a fill, often of a whole row band
        RECT r{x, y, x + w, y + h};
        if (pick(0, 1)) r = RECT{0, (y / 18) * 18, c.width, (y / 18) * 18 + 18};
        HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(pick(0, 0xFFFFFF)));
        FillRect(c.dc, &r, b);
        DeleteObject(b);
        break;
      }
      case 3:
      case 4: {  // a line of text
        SetTextColor(c.dc, static_cast<COLORREF>(pick(0, 0xFFFFFF)));
        SetBkMode(c.dc, pick(0, 3) ? TRANSPARENT : OPAQUE);
        SetBkColor(c.dc, static_cast<COLORREF>(pick(0, 0xFFFFFF)));
        const std::string text = "Row " + std::to_string(pick(0, 99999)) + (pick(0, 1) ? " gyQ" : "");
        RECT r{x, y, x + w * 2, y + 18};
        const UINT format = pick(0, 1) ? (DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX)
                                       : (DT_WORDBREAK | DT_NOPREFIX | (pick(0, 5) ? 0 : DT_NOCLIP));
        DrawTextA(c.dc, text.c_str(), -1, &r, format);
        break;
      }
      case 5:
        if (pick(0, 2) == 0) {  // a picture with a key colour left out
          KeyedCopy(c.dc, x, y, pick(0, 20), pick(0, 20), pick(0, 3) ? colour.dc : mono.dc,
                    pick(-2, 5), pick(-2, 5), 0xFF00FF);
          break;
        }
        [[fallthrough]];
      case 6: {  // a blit into the image from a picture
        HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(pick(0, 0xFFFFFF)));
        HGDIOBJ old = SelectObject(c.dc, b);
        const DWORD rop = kRops[pick(0, static_cast<int>(std::size(kRops)) - 1)];
        BitBlt(c.dc, x, y, pick(0, 20), pick(0, 20), pick(0, 3) ? colour.dc : mono.dc, pick(-2, 5),
               pick(-2, 5), rop);
        SelectObject(c.dc, old);
        DeleteObject(b);
        break;
      }
      case 7: {  // a blit out of the image (after a fill, as the painter does)
        if (pick(0, 1)) {
          RECT r{x, y, x + 16, y + 16};
          HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(pick(0, 0xFFFFFF)));
          FillRect(c.dc, &r, b);
          DeleteObject(b);
        }
        BitBlt(colour.dc, 0, 0, 16, 16, c.dc, x, y, SRCCOPY);
        for (int i = 0; i < 16 * 16; i += 7) reads.push_back(GetPixel(colour.dc, i % 16, i / 16));
        break;
      }
      case 8:  // the image onto itself
        BitBlt(c.dc, x, y, w, h, c.dc, pick(0, c.width), pick(0, c.height),
               pick(0, 1) ? SRCCOPY : SRCINVERT);
        break;
      case 9:  // pixel reads and writes
        reads.push_back(GetPixel(c.dc, pick(0, c.width - 1), pick(0, c.height - 1)));
        if (pick(0, 1)) SetPixel(c.dc, pick(0, c.width - 1), pick(0, c.height - 1), 0x123456);
        break;
      case 10: {  // a few lines read
        const int top = pick(0, c.height - 1);
        const PixelView v = LockBitmapRows(c.bitmap, top, top + 3);
        for (int row = top; row < std::min(top + 3, v.height); ++row)
          reads.push_back(v.pixels[static_cast<size_t>(row) * v.stride_pixels + pick(0, v.width - 1)]);
        break;
      }
      case 11: {  // a new size, mostly taller or shorter, now and then narrower or wider
        int nw = c.width, nh = std::max(1, c.height + pick(-50, 60));
        if (pick(0, 4) == 0) nw = std::max(1, c.width + pick(-20, 20));
        ASSERT_EQ(ResizeBitmap(c.bitmap, nw, nh, static_cast<COLORREF>(pick(0, 0xFFFFFF))), 1);
        c.width = nw;
        c.height = nh;
        break;
      }
      case 12:  // the clip
        if (pick(0, 2)) {
          IntersectClipRect(c.dc, x, y, x + w * 2, y + h * 2);
        } else {
          SelectClipRgn(c.dc, 0);
        }
        break;
    }
  }
}

TEST(DeferredPainting, RandomRunsGiveThePixelsOfPaintingStraightAway) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::vector<std::uint32_t> reads_plain, reads_deferred;
    Canvas plain(120, 150, false), deferred(120, 150, true);
    RunSequence(plain, seed, 300, reads_plain);
    RunSequence(deferred, seed, 300, reads_deferred);
    ASSERT_EQ(plain.width, deferred.width);
    ASSERT_EQ(plain.height, deferred.height);
    ASSERT_EQ(reads_plain, reads_deferred) << "seed " << seed;
    ASSERT_EQ(plain.All(), deferred.All()) << "seed " << seed;
  }
}

TEST(DeferredPainting, RandomRunsUnderClipsGiveThePixelsOfPaintingStraightAway) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::vector<std::uint32_t> reads_plain, reads_deferred;
    Canvas plain(120, 150, false), deferred(120, 150, true);
    RunSequence(plain, seed, 300, reads_plain, true);
    RunSequence(deferred, seed, 300, reads_deferred, true);
    ASSERT_EQ(reads_plain, reads_deferred) << "seed " << seed;
    ASSERT_EQ(plain.All(), deferred.All()) << "seed " << seed;
  }
}

// A canvas far taller than the bands kept real: reads of a few lines pack
// the bands not read for a while, and lines a resize adds stay one colour
// until needed; the pixels are still those of painting straight away.
TEST(DeferredPainting, TallCanvasesPackedAndGrownGiveThePixelsOfPaintingStraightAway) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::vector<std::uint32_t> reads_plain, reads_deferred;
    Canvas plain(90, 2600, false), deferred(90, 2600, true);
    RunSequence(plain, seed, 1500, reads_plain, true);
    RunSequence(deferred, seed, 1500, reads_deferred, true);
    ASSERT_EQ(plain.height, deferred.height);
    ASSERT_EQ(reads_plain, reads_deferred) << "seed " << seed;
    ASSERT_EQ(plain.All(), deferred.All()) << "seed " << seed;
  }
}

// Bands packed after a read and read again later hold exactly what was in
// them, whatever it was: one colour, a different colour in every pixel,
// alternating pixels, a checkerboard, a new colour in every column, rows of
// text; also when the bitmap narrowed or widened (past its row stride) in
// between. A band of all different pixels stays real; the others pack.
TEST(DeferredPainting, PackedBandsGiveBackTheirPixelsWhateverTheyHold) {
  const int w = 300, h = 4000;  // large enough for a store of its own, whose pages go back
  const int band = soft::DeferredBandLines();
  Canvas plain(w, h, false), deferred(w, h, true);
  auto pattern = [&](int x, int y) -> std::uint32_t {
    switch (y / band % 6) {
      case 0: return 0x00FFFFFF;
      case 1: return static_cast<std::uint32_t>(y * 7919 + x * 104729) * 2654435761u;
      case 2: return x % 2 ? 0x000000 : 0xFFFFFF;
      case 3: return (x + y) % 2 ? 0x336699 : 0xCC9933;
      case 4: return 0x010203u * static_cast<std::uint32_t>(x);
      default: return 0x800000;  // rows of text drawn below
    }
  };
  for (Canvas* c : {&plain, &deferred}) {
    const PixelView v = LockBitmap(c->bitmap);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.pixels[static_cast<size_t>(y) * v.stride_pixels + x] = pattern(x, y);
    SetTextColor(c->dc, 0xFFFFFF);
    for (int top = 5 * band; top < h; top += 6 * band) {
      for (int row = top; row + 18 <= top + band; row += 18) {
        RECT r{20, row, w, row + 18};
        DrawTextA(c->dc, ("Row " + std::to_string(row)).c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER);
      }
    }
  }
  // Reads of a few lines at both ends: the bands between them are packed,
  // the least recently needed first.
  auto read_ends = [&](Canvas& c) {
    LockBitmapRows(c.bitmap, 0, 3);
    LockBitmapRows(c.bitmap, c.height - 3, c.height);
  };
  const soft::BitmapObj& image = *soft::FindAs<soft::BitmapObj>(deferred.bitmap);
  read_ends(deferred);
  for (int k = 6; k < 12; ++k)
    EXPECT_EQ(soft::LinesReal(image, k * band), k % 6 == 1) << "band " << k;
  EXPECT_EQ(plain.All(), deferred.All());

  // Packed bands painted over: all but a column (band 8), wholly by rows
  // across the width (band 9), all but their last line (band 10). What the
  // paints leave uncovered comes from the packed pixels.
  read_ends(deferred);
  for (int k = 8; k <= 10; ++k) ASSERT_FALSE(soft::LinesReal(image, k * band)) << "band " << k;
  for (Canvas* c : {&plain, &deferred}) {
    HBRUSH brush = CreateSolidBrush(0x4080C0);
    for (RECT r : {RECT{1, 8 * band, w, 9 * band - 5}, RECT{0, 8 * band, 1, 8 * band + 7},
                   RECT{0, 9 * band - 5, w, 9 * band + 13}, RECT{0, 9 * band + 13, w, 10 * band + 9},
                   RECT{0, 10 * band + 9, w, 11 * band - 1}})
      FillRect(c->dc, &r, brush);
    DeleteObject(brush);
  }
  EXPECT_EQ(plain.All(), deferred.All());

  // Packed at one width, unpacked at another.
  struct Step {
    int width;
    COLORREF fill;
  };
  for (const Step& step : {Step{w - 37, 0x00FF00}, Step{w + 90, 0x0000FF}, Step{w - 100, 0xFF0000},
                           Step{w + 500, 0x123456}}) {
    read_ends(deferred);
    ASSERT_FALSE(soft::LinesReal(image, 6 * band));
    for (Canvas* c : {&plain, &deferred}) {
      ASSERT_EQ(ResizeBitmap(c->bitmap, step.width, h, step.fill), 1);
      c->width = step.width;
    }
    read_ends(deferred);
    ASSERT_EQ(plain.All(), deferred.All()) << "width " << step.width;
  }
}

// One drawing (a fill, a text, a blit in, out or onto itself, a keyed
// copy, a pixel write) under a clip changes the pixels inside the clip as it does without
// one, and none outside; deferred or not.
TEST(DeferredPainting, AClipKeepsEveryDrawingInsideIt) {
  for (bool deferred : {false, true}) {
    for (unsigned seed = 1; seed <= 600; ++seed) {
      Canvas clipped(120, 150, deferred), free(120, 150, deferred);
      std::vector<std::uint32_t> reads;
      RunSequence(clipped, seed + 5000, 40, reads);
      RunSequence(free, seed + 5000, 40, reads);
      const std::vector<std::uint32_t> before = clipped.All();
      const int w = clipped.width, h = clipped.height;
      ASSERT_EQ(before, free.All());
      const RECT clip{static_cast<std::int32_t>(seed % 50), static_cast<std::int32_t>(seed % 70),
                      static_cast<std::int32_t>(seed % 50 + 40),
                      static_cast<std::int32_t>(seed % 70 + 25)};
      ASSERT_EQ(IntersectClipRect(clipped.dc, clip.left, clip.top, clip.right, clip.bottom),
                SIMPLEREGION);
      RunSequence(clipped, seed, 1, reads);
      RunSequence(free, seed, 1, reads);
      if (clipped.width != w || clipped.height != h) continue;  // a resize: no drawing
      const std::vector<std::uint32_t> got = clipped.All(), want = free.All();
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const size_t i = static_cast<size_t>(y) * w + x;
          const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
          ASSERT_EQ(got[i], inside ? want[i] : before[i])
              << "seed " << seed << " at " << x << "," << y << (inside ? " inside" : " outside");
        }
      }
      // Without its clip the DC draws everywhere again.
      ASSERT_EQ(SelectClipRgn(clipped.dc, 0), SIMPLEREGION);
      RECT all{0, 0, w, h};
      FillRect(clipped.dc, &all, GetStockObject(BLACK_BRUSH));
      ASSERT_EQ(GetPixel(clipped.dc, w - 1, h - 1), 0x000000u);
    }
  }
}

// A row painted a thousand times, then read: what is read is the last paint.
TEST(DeferredPainting, RepaintsOfOneRowLeaveOnlyTheLastOne) {
  Canvas c(100, 100, true);
  for (int i = 0; i < 1000; ++i) {
    RECT r{0, 18, 100, 36};
    HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(i));
    FillRect(c.dc, &r, b);
    DeleteObject(b);
    RECT t{20, 18, 100, 36};
    DrawTextA(c.dc, "Row", -1, &t, DT_SINGLELINE | DT_VCENTER);
  }
  Canvas p(100, 100, false);
  RECT r{0, 18, 100, 36};
  HBRUSH b = CreateSolidBrush(999);
  FillRect(p.dc, &r, b);
  DeleteObject(b);
  RECT t{20, 18, 100, 36};
  DrawTextA(p.dc, "Row", -1, &t, DT_SINGLELINE | DT_VCENTER);
  EXPECT_EQ(c.All(), p.All());
}

// Turning deferral off brings every line up to date; the handle goes on
// working as a plain bitmap.
TEST(DeferredPainting, TurningItOffKeepsWhatWasDrawn) {
  Canvas c(50, 80, true);
  RECT r{5, 5, 40, 70};
  HBRUSH b = CreateSolidBrush(0x00AA00);
  FillRect(c.dc, &r, b);
  SetBitmapDeferred(c.bitmap, false);
  EXPECT_EQ(GetPixel(c.dc, 10, 60), 0x00AA00u);
  FillRect(c.dc, &r, GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(GetPixel(c.dc, 10, 60), 0x000000u);
  DeleteObject(b);
}

}  // namespace
}  // namespace bx
