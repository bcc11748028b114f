// Deferred painting against painting straight away, at the level of the
// drawing services: the same random run of fills, texts, blits (into the
// image, out of it, and from the image onto itself), pixel reads and writes
// and size changes on two bitmaps, one deferred and one not, must leave the
// same pixels, with reads in between answering the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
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
          reads.push_back(v.row(row)[pick(0, v.width - 1)]);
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

// Lines a resize adds in the background stay unmade past the bands made
// (the image's blank tail): grown again in the same colour and in another,
// painted into, cut back into and past, grown from a fresh fill, and read in
// part and whole, the tail gives the pixels of painting straight away.
TEST(DeferredPainting, ABlankTailGrownPaintedAndCutGivesThePixelsOfPaintingStraightAway) {
  Canvas plain(40, 64, false), deferred(40, 64, true);
  std::vector<std::function<void(Canvas&)>> steps = {
      [](Canvas& c) { ResizeBitmap(c.bitmap, c.width, c.height = 400, 0x00FFFFFF); },
      [](Canvas& c) { ResizeBitmap(c.bitmap, c.width, c.height = 418, 0x00FFFFFF); },
      [](Canvas& c) { ResizeBitmap(c.bitmap, c.width, c.height = 700, 0x00FFFFFF); },
      [](Canvas& c) {  // into the middle of the tail
        RECT r{3, 300, 30, 340};
        HBRUSH b = CreateSolidBrush(0x00123456);
        FillRect(c.dc, &r, b);
        DeleteObject(b);
      },
      [](Canvas& c) { ResizeBitmap(c.bitmap, c.width, c.height = 900, 0x000000FF); },
      [](Canvas& c) { ResizeBitmap(c.bitmap, c.width, c.height = 1000, 0x000000FF); },
      [](Canvas& c) { ResizeBitmap(c.bitmap, c.width, c.height = 1100, 0x0000FF00); },
      [](Canvas& c) { ResizeBitmap(c.bitmap, c.width, c.height = 950, 0x0000FF00); },  // into the tail
      [](Canvas& c) { ResizeBitmap(c.bitmap, c.width, c.height = 200, 0x0000FF00); },  // past it
      [](Canvas& c) { ResizeBitmap(c.bitmap, c.width, c.height = 800, 0x00FF0000); },
      [](Canvas& c) { ResizeBitmap(c.bitmap, c.width += 8, c.height = 820, 0x00FF0000); },
      [](Canvas& c) {
        if (!FillDeferredBitmap(c.bitmap, 0x00808080)) {
          RECT r{0, 0, c.width, c.height};
          HBRUSH b = CreateSolidBrush(0x00808080);
          FillRect(c.dc, &r, b);
          DeleteObject(b);
        }
      },
      [](Canvas& c) { ResizeBitmap(c.bitmap, c.width, c.height = 1300, 0x00808080); },
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i](plain);
    steps[i](deferred);
    // A few lines read in the middle, then everything.
    const int top = deferred.height / 2;
    const PixelView a = LockBitmapRows(plain.bitmap, top, top + 3);
    const PixelView b = LockBitmapRows(deferred.bitmap, top, top + 3);
    ASSERT_EQ(a.width, b.width) << "step " << i;
    for (int x = 0; x < a.width; ++x) {
      ASSERT_EQ(a.row(top)[x], b.row(top)[x])
          << "step " << i << " x " << x;
    }
    if (i % 4 == 3) {
      ASSERT_EQ(plain.All(), deferred.All()) << "step " << i;
    }
  }
  ASSERT_EQ(plain.All(), deferred.All());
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

// Row i of a list as the control paints it: its fill (every fifth in the
// selection colour, salted), the picture at its left keyed on magenta, and
// its text from x = 20 to text_right.
void PaintListRow(HDC dc, HDC picture, RECT fill, int text_right, COLORREF back, int i,
                  int salt) {
  const bool selected = (i + salt) % 5 == 0;
  HBRUSH b = CreateSolidBrush(selected ? 0x800000 : back);
  FillRect(dc, &fill, b);
  DeleteObject(b);
  KeyedCopy(dc, 2, fill.top + 1, 16, 16, picture, 0, 0, 0xFF00FF);
  SetTextColor(dc, selected ? 0xFFFFFF : 0x000000);
  RECT t{20, fill.top, text_right, fill.bottom};
  DrawTextA(dc, ("Row " + std::to_string(i * 7 + salt)).c_str(), -1, &t,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// --- bands that give their pixels back and are rebuilt -----------------------

// The same canvas painted straight away and deferred, both white to begin
// with; `image` is the deferred one's bitmap.
struct CanvasPair {
  Canvas plain, deferred;
  const soft::BitmapObj& image;
  CanvasPair(int w, int h)
      : plain(w, h, false),
        deferred(w, h, true),
        image(*soft::FindAs<soft::BitmapObj>(deferred.bitmap)) {
    EXPECT_TRUE(FillDeferredBitmap(deferred.bitmap, 0xFFFFFF));
    RECT all{0, 0, w, h};
    FillRect(plain.dc, &all, GetStockObject(WHITE_BRUSH));
  }
  // Reads the lines top ... bottom - 1 of both; they must agree.
  void Read(int top, int bottom) {
    const PixelView a = LockBitmapRows(plain.bitmap, top, bottom);
    const PixelView b = LockBitmapRows(deferred.bitmap, top, bottom);
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < plain.width; ++x)
        ASSERT_EQ(a.row(y)[x], b.row(y)[x]) << "line " << y << " column " << x;
  }
};

// While it lives, every read rebuilds its bands in place (the read window
// would leave the bands as they are).
struct InPlaceReads {
  InPlaceReads() { soft::SetDeferredReadWindow(false); }
  ~InPlaceReads() { soft::SetDeferredReadWindow(true); }
  InPlaceReads(const InPlaceReads&) = delete;
  InPlaceReads& operator=(const InPlaceReads&) = delete;
};

//
// A tall list-like canvas: rows of 18 lines, each a fill that leaves column 0
// alone, a picture and a text, a screen of 640 lines read at one of seven
// places in turn, with rows repainted in between, as a list scrolled to where
// a sorted add lands (more of them than bands kept real or with their pages
// held). Every read must answer what painting straight away gives, while the
// bands in between give their pixels back and are rebuilt. The reads rebuild
// their bands in place: the read window would serve them, leaving the bands
// as they are.
struct ListCanvas : CanvasPair {
  static constexpr int kWidth = 120, kRow = 18, kRows = 260, kScreen = 640;
  InPlaceReads in_place;
  Source picture{16, 16, 77, 32};

  ListCanvas() : CanvasPair(kWidth, kRows * kRow) {
    // Column 0 holds its own pattern, which rows never paint, written
    // straight into the pixels: the bands pack it when they give their
    // pixels back, and once rebuilt from that keep just column 0.
    for (Canvas* c : {&plain, &deferred}) {
      const PixelView v = LockBitmap(c->bitmap);
      for (int y = 0; y < kRows * kRow; ++y)
        v.pixels[static_cast<size_t>(y) * v.stride_pixels] = (y / 3 * 2654435761u) & 0xFFFFFF;
    }
    PaintRows(0, kRows, 0);
  }
  void PaintRows(int first, int last, int salt) {
    for (Canvas* c : {&plain, &deferred}) {
      for (int i = std::max(first, 0); i < std::min(last, kRows); ++i) {
        const int y = i * kRow;
        PaintListRow(c->dc, picture.dc, RECT{1, y, kWidth, y + kRow}, kWidth, 0xFFFFFF, i, salt);
      }
    }
  }
  int Place(int round) const { return (round % 7) * 660; }
  void Step(int round) {
    const int top = Place(round);
    if (round % 3 == 0) PaintRows(top / kRow - 4, top / kRow + 30, round);  // rows repainted
    if (round % 11 == 0) PaintRows(0, kRows, round);                          // every row
    Read(top, top + kScreen);
  }
};

TEST(DeferredPainting, BandsGivenBackAndRebuiltGiveThePixelsOfPaintingStraightAway) {
  ListCanvas list;
  const int band = soft::DeferredBandLines();
  bool sparse_seen = false;
  for (int round = 0; round < 60; ++round) {
    ASSERT_NO_FATAL_FAILURE(list.Step(round));
    // A band of the place read last time, given back since (six other
    // places read in between, more than the bands kept real).
    const int line = list.Place(round + 1) + 2 * band;
    const soft::DeferredBandState s = soft::DeferredBand(list.image, line);
    if (s.kind == 's') {
      sparse_seen = true;
      // Only column 0 is left uncovered by the rows' fills.
      EXPECT_EQ(s.sparse_pixels, static_cast<size_t>(band)) << "round " << round;
      EXPECT_GT(s.waiting, 0u);  // its paints wait again on it
    }
  }
  EXPECT_TRUE(sparse_seen);
  EXPECT_EQ(list.plain.All(), list.deferred.All());
}

// Anything that writes to a band's pixels other than by replaying its paints
// ends its kept base: a pixel write, a blit within the bitmap, a view of all
// pixels handed out. Such a band packs when it gives its pixels back, and
// every read still answers what painting straight away gives.
TEST(DeferredPainting, WritesToABandsPixelsForgetTheBaseItWasRebuiltFrom) {
  ListCanvas list;
  for (int round = 0; round < 30; ++round) ASSERT_NO_FATAL_FAILURE(list.Step(round));
  const int band = soft::DeferredBandLines();
  // The place read last: its bands are real, rebuilt from a kept base.
  const int top = list.Place(29);
  const long long pixel_line = top + band + 5, blit_line = top + 3 * band + 1;
  ASSERT_EQ(soft::DeferredBand(list.image, pixel_line).kind, 'r');
  ASSERT_EQ(soft::DeferredBand(list.image, pixel_line).base, 's');
  ASSERT_EQ(soft::DeferredBand(list.image, blit_line).base, 's');
  const char untouched = soft::DeferredBand(list.image, top + 6 * band).base;
  for (Canvas* c : {&list.plain, &list.deferred}) {
    SetPixel(c->dc, 0, static_cast<int>(pixel_line), 0x123456);
    SetPixel(c->dc, 50, static_cast<int>(pixel_line) + 1, 0x654321);
    BitBlt(c->dc, 10, static_cast<int>(blit_line), 30, 4, c->dc, 40,
           static_cast<int>(blit_line) + 20, SRCINVERT);
  }
  EXPECT_EQ(soft::DeferredBand(list.image, pixel_line).base, 'r');
  EXPECT_EQ(soft::DeferredBand(list.image, blit_line).base, 'r');
  EXPECT_EQ(soft::DeferredBand(list.image, top + 6 * band).base, untouched);
  // Read elsewhere until those bands give their pixels back: packed.
  for (int round = 30; round < 36; ++round) ASSERT_NO_FATAL_FAILURE(list.Step(round));
  EXPECT_EQ(soft::DeferredBand(list.image, pixel_line).kind, 'p');
  EXPECT_EQ(soft::DeferredBand(list.image, blit_line).kind, 'p');
  for (int round = 36; round < 50; ++round) ASSERT_NO_FATAL_FAILURE(list.Step(round));
  ASSERT_NO_FATAL_FAILURE(list.Read(top, top + ListCanvas::kScreen));
  // A view of every pixel may be written through: no band keeps a base.
  EXPECT_EQ(list.plain.All(), list.deferred.All());
  for (int line = 0; line < list.image.height; line += band)
    ASSERT_EQ(soft::DeferredBand(list.image, line).base, 'r') << "line " << line;
  for (int round = 50; round < 70; ++round) ASSERT_NO_FATAL_FAILURE(list.Step(round));
  EXPECT_EQ(list.plain.All(), list.deferred.All());
}

// Bands that would keep more paints than the budget allows (texts over one
// another, which no paint covers) pack instead, and the paints kept stay
// bounded; the pixels are those of painting straight away.
TEST(DeferredPainting, BandsKeepingTooManyPaintsPackInstead) {
  const InPlaceReads in_place;
  const int w = 90, band = soft::DeferredBandLines(), bands = 120, h = bands * band;
  Canvas plain(w, h, false), deferred(w, h, true);
  const soft::BitmapObj& image = *soft::FindAs<soft::BitmapObj>(deferred.bitmap);
  auto texts = [&](int k, int count) {
    for (Canvas* c : {&plain, &deferred}) {
      for (int i = 0; i < count; ++i) {
        SetTextColor(c->dc, static_cast<COLORREF>(i * 40503u) & 0xFFFFFF);
        RECT t{i % 40, k * band + i % 20, w, k * band + i % 20 + 14};
        DrawTextA(c->dc, "x", -1, &t, DT_SINGLELINE | DT_NOPREFIX);
      }
    }
  };
  auto read = [&](int k) {
    const PixelView a = LockBitmapRows(plain.bitmap, k * band, (k + 1) * band);
    const PixelView b = LockBitmapRows(deferred.bitmap, k * band, (k + 1) * band);
    for (int y = k * band; y < (k + 1) * band; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(a.row(y)[x], b.row(y)[x])
            << "line " << y << " column " << x;
  };
  // Each band painted (60 texts; band 5 300, more than one band may keep)
  // and read three times, far enough apart for it to give its pixels back
  // in between: from the second time on it would keep its base and paints.
  size_t packed = 0, kept = 0;
  for (int pass = 0; pass < 3; ++pass) {
    for (int k = 0; k < bands; ++k) {
      texts(k, k == 5 ? 300 : 60);
      ASSERT_NO_FATAL_FAILURE(read(k));
      ASSERT_LE(soft::DeferredBand(image, k * band).kept_paints, 2048u);
    }
  }
  for (int k = 0; k < bands - 60; ++k) {
    const soft::DeferredBandState s = soft::DeferredBand(image, k * band);
    ASSERT_EQ(s.kind, 'p') << "band " << k;
    if (s.done > 0) ++kept;  // within the budget: its paints wait on its base
    else ++packed;           // beyond it: packed with what it showed
  }
  EXPECT_GT(kept, 0u);
  EXPECT_GT(packed, 0u);
  EXPECT_EQ(soft::DeferredBand(image, 5 * band).done, 0u);  // too many for one band
  EXPECT_EQ(plain.All(), deferred.All());
}

// A list paged through, a screen read at a time: the bands whose pixels
// would be rebuilt on pages given back are painted in the read window and
// left as they were (not real, their paints still waiting); a screen read
// again soon after is rebuilt in place; a band with a long list of paints is
// rebuilt in place whatever the read. Every read answers what painting
// straight away gives, rows repainted between reads included.
TEST(DeferredPainting, ReadsThroughTheWindowLeaveTheBandsAsTheyWere) {
  constexpr int kWidth = 120, kRow = 18, kRows = 240, kScreen = 400, kHeight = kRows * kRow;
  const int band = soft::DeferredBandLines();
  CanvasPair pair(kWidth, kHeight);
  Source picture{16, 16, 77, 32};
  auto paint_row = [&](int i, int salt) {
    for (Canvas* c : {&pair.plain, &pair.deferred}) {
      const int y = i * kRow;
      // The fill is not always the full width.
      PaintListRow(c->dc, picture.dc, RECT{0, y, kWidth - 3 * (salt % 4), y + kRow}, kWidth,
                   0xF0F0F0, i, salt);
    }
  };
  for (int i = 0; i < kRows; ++i) paint_row(i, 0);
  for (int walk = 0; walk < 2; ++walk) {
    for (int top = 0; top < kHeight; top += kScreen) {
      const int bottom = std::min(top + kScreen, kHeight);
      ASSERT_NO_FATAL_FAILURE(pair.Read(top, bottom));
      // A band wholly inside the screen and not read before.
      ASSERT_FALSE(soft::LinesReal(pair.image, top + band)) << "walk " << walk << " line " << top;
      ASSERT_GT(soft::DeferredBand(pair.image, top + band).waiting, 0u);
      // The selection moves on: the row left and the row reached repainted.
      paint_row(top / kRow + 2, walk + 1);
      paint_row(bottom / kRow - 1, walk + 2);
    }
  }
  // Read again at once, the screen is worth its pages.
  ASSERT_NO_FATAL_FAILURE(pair.Read(kScreen, 2 * kScreen));
  ASSERT_NO_FATAL_FAILURE(pair.Read(kScreen, 2 * kScreen));
  EXPECT_TRUE(soft::LinesReal(pair.image, kScreen + band));
  EXPECT_EQ(soft::DeferredBand(pair.image, kScreen + band).waiting, 0u);
  // Texts over one another, which no paint covers: the band is rebuilt in
  // place and its list done.
  const int crowded = 3 * kScreen + 2 * band;
  ASSERT_FALSE(soft::LinesReal(pair.image, crowded));
  for (Canvas* c : {&pair.plain, &pair.deferred}) {
    for (int i = 0; i < 400; ++i) {
      SetTextColor(c->dc, static_cast<COLORREF>(i * 40503u) & 0xFFFFFF);
      RECT t{i % 40, crowded + i % 20, kWidth, crowded + i % 20 + 14};
      DrawTextA(c->dc, "x", -1, &t, DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  ASSERT_NO_FATAL_FAILURE(pair.Read(3 * kScreen, 4 * kScreen));
  EXPECT_TRUE(soft::LinesReal(pair.image, crowded));
  EXPECT_EQ(soft::DeferredBand(pair.image, crowded).waiting, 0u);
  // A read of more lines than any screen is not served by the window (which
  // would have to grow to hold them): its bands are rebuilt in place.
  const int far = 5 * kScreen + band;
  ASSERT_FALSE(soft::LinesReal(pair.image, far));
  for (int i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(pair.Read(kScreen, kScreen + band));  // real lines
  ASSERT_NO_FATAL_FAILURE(pair.Read(kScreen, kHeight));
  EXPECT_TRUE(soft::LinesReal(pair.image, far));
  EXPECT_EQ(pair.plain.All(), pair.deferred.All());
}

// A screen read again soon after is worth its pages; read again only after
// more reads than the bands it would make real stay real (the bands kept
// real, 48, over the bands of one read), it is served from the window again.
TEST(DeferredPainting, OnlyAScreenReadAgainSoonIsRebuiltInPlace) {
  constexpr int kWidth = 100, kRow = 16, kRows = 600, kScreen = 400, kHeight = kRows * kRow;
  const int band = soft::DeferredBandLines();
  CanvasPair pair(kWidth, kHeight);
  Source picture{16, 16, 21, 32};
  for (int i = 0; i < kRows; ++i)
    for (Canvas* c : {&pair.plain, &pair.deferred})
      PaintListRow(c->dc, picture.dc, RECT{1, i * kRow, kWidth, (i + 1) * kRow}, kWidth, 0xFFFFFF,
                   i, 0);
  auto read = [&](int screen) { pair.Read(screen * kScreen, (screen + 1) * kScreen); };
  const int inside = band;  // a band wholly inside a screen
  // Read twice with one other screen between: the second time in place.
  ASSERT_NO_FATAL_FAILURE(read(2));
  ASSERT_FALSE(soft::LinesReal(pair.image, 2 * kScreen + inside));
  ASSERT_NO_FATAL_FAILURE(read(3));
  ASSERT_NO_FATAL_FAILURE(read(2));
  EXPECT_TRUE(soft::LinesReal(pair.image, 2 * kScreen + inside));
  // Read with six others between (as a list does that jumps to where each
  // sorted add lands): each time through the window.
  for (int round = 0; round < 3; ++round) {
    for (int screen = 10; screen < 17; ++screen) ASSERT_NO_FATAL_FAILURE(read(screen));
    for (int screen = 10; screen < 17; ++screen)
      EXPECT_FALSE(soft::LinesReal(pair.image, screen * kScreen + inside)) << "screen " << screen;
  }
  EXPECT_EQ(pair.plain.All(), pair.deferred.All());
}

// Reading a few lines at a time hands over, in order and a band at most at
// a time, exactly the lines asked for (cut to the bitmap), with the pixels a
// lock of them gives; served from the window or rebuilt in place.
TEST(DeferredPainting, ReadingAFewLinesAtATimeGivesWhatALockGives) {
  constexpr int kWidth = 90, kRow = 16, kRows = 80, kHeight = kRows * kRow;
  const int band = soft::DeferredBandLines();
  for (bool window : {true, false}) {
    soft::SetDeferredReadWindow(window);
    CanvasPair pair(kWidth, kHeight);
    Source picture{16, 16, 5, 32};
    int salt = 0;
    for (const auto& [top, bottom] : std::vector<std::pair<int, int>>{
             {0, 400}, {5, 37}, {600, 1000}, {1200, 2000}, {-50, 20}, {70, 70}, {900, 300},
             {0, 400}, {31, 33}, {kHeight - 1, kHeight + 5}}) {
      for (int i = salt % 7; i < kRows; i += 7)
        for (Canvas* c : {&pair.plain, &pair.deferred})
          PaintListRow(c->dc, picture.dc, RECT{1, i * kRow, kWidth, (i + 1) * kRow}, kWidth,
                       0xFFFFFF, i, salt);
      ++salt;
      const PixelView want = LockBitmapRows(pair.plain.bitmap, top, bottom);
      int next = std::clamp(top, 0, kHeight);
      ReadBitmapRows(pair.deferred.bitmap, top, bottom, [&](const PixelView& view, int first, int end) {
        ASSERT_EQ(first, next) << "lines " << top << " ... " << bottom;
        ASSERT_LT(first, end);
        ASSERT_EQ(first / band, (end - 1) / band);
        for (int y = first; y < end; ++y)
          for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(view.row(y)[x], want.row(y)[x])
                << "window " << window << " line " << y << " column " << x;
        next = end;
      });
      EXPECT_EQ(next, std::max(std::clamp(top, 0, kHeight), std::clamp(bottom, 0, kHeight)))
          << "lines " << top << " ... " << bottom;
    }
    EXPECT_EQ(pair.plain.All(), pair.deferred.All());
  }
  soft::SetDeferredReadWindow(true);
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
