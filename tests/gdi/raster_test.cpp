// Raster operations, the colour/monochrome conversions and fills, checked
// against pixels worked out by hand and against the per-pixel reference.
#include <gtest/gtest.h>

#include <random>

#include "tests/gdi/surface.h"

namespace bx::gdi_test {
namespace {

TEST(RasterOps, PainterOperationsOnHandWorkedPixels) {
  struct Case {
    const char* name;
    DWORD rop;
    COLORREF dest, src, expected;
  };
  const Case cases[] = {
      {"SRCCOPY", SRCCOPY, 0x0F0F0F, 0x00FF33, 0x00FF33},
      {"SRCAND", SRCAND, 0x0F0F0F, 0x00FF33, 0x000F03},
      {"SRCAND white keeps", SRCAND, 0x123456, 0xFFFFFF, 0x123456},
      {"SRCPAINT", SRCPAINT, 0x0F0F0F, 0x00FF33, 0x0FFF3F},
      {"SRCPAINT black keeps", SRCPAINT, 0x123456, 0x000000, 0x123456},
      {"DSna", DSna, 0x0F0F0F, 0x00FF33, 0x0F000C},
      {"DSna white clears", DSna, 0x123456, 0xFFFFFF, 0x000000},
      {"SRCINVERT", SRCINVERT, 0x0F0F0F, 0x00FF33, 0x0FF03C},
      {"NOTSRCCOPY", NOTSRCCOPY, 0x0F0F0F, 0x00FF33, 0xFF00CC},
      {"DSTINVERT", DSTINVERT, 0x0F0F0F, 0x00FF33, 0xF0F0F0},
      {"BLACKNESS", BLACKNESS, 0x0F0F0F, 0x00FF33, 0x000000},
      {"WHITENESS", WHITENESS, 0x0F0F0F, 0x00FF33, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface dst(3, 1, 32, c.dest), src(3, 1, 32, c.src);
    ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 3, 1, src.dc(), 0, 0, c.rop));
    EXPECT_EQ(dst.Row(0), (std::vector<COLORREF>{c.expected, c.expected, c.expected}));
  }
}

TEST(RasterOps, PatternIsTheSelectedBrush) {
  Surface dst(2, 1, 32, 0x0000FF);
  HBRUSH brush = CreateSolidBrush(0x00FF00);
  HGDIOBJ old = SelectObject(dst.dc(), brush);
  EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 1, 1, 0, 0, 0, PATCOPY));
  EXPECT_TRUE(PatBlt(dst.dc(), 1, 0, 1, 1, PATINVERT));
  EXPECT_EQ(dst.Row(0), (std::vector<COLORREF>{0x00FF00, 0x00FFFF}));
  SelectObject(dst.dc(), old);
  DeleteObject(brush);
}

TEST(RasterOps, TruthTableBitOrder) {
  // 0xB8 takes D where S is set and P elsewhere: it pins the order of the
  // three inputs in the table index.
  EXPECT_EQ(ReferenceRop3(0xB8, 0xF0F0F0F0, 0xFF00FF00, 0xCCCCCCCC), 0xCCF0CCF0u);
  EXPECT_EQ(ReferenceRop3(0xCC, 1, 0xABCD, 7), 0xABCDu);
  EXPECT_EQ(ReferenceRop3(0xF0, 0x1234, 5, 6), 0x1234u);
  EXPECT_EQ(ReferenceRop3(0xAA, 1, 2, 0x77), 0x77u);
}

// Every one of the 256 operations, fast path against the reference, over
// random pixels and every pairing of colour and monochrome surfaces.
TEST(RasterOps, EveryTernaryOperationMatchesTheReference) {
  std::mt19937 rng(1234);
  struct Pairing {
    int dst_bpp, src_bpp;
  };
  const Pairing pairings[] = {{32, 32}, {1, 32}, {32, 1}, {1, 1}};
  const int w = 19, h = 5;
  for (const Pairing& pairing : pairings) {
    SCOPED_TRACE(testing::Message() << "dst " << pairing.dst_bpp << " src " << pairing.src_bpp);
    Surface src(w, h, pairing.src_bpp);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A few colours repeat so that colour-to-monochrome finds the bk colour.
        COLORREF c = (rng() % 3 == 0) ? 0x336699 : (rng() & 0xFFFFFF);
        src.Set(x, y, pairing.src_bpp == 1 ? (rng() & 1 ? kWhite : kBlack) : c);
      }
    SetBkColor(src.dc(), 0x336699);
    std::vector<COLORREF> start;
    for (int i = 0; i < w * h; ++i)
      start.push_back(pairing.dst_bpp == 1 ? (rng() & 1 ? kWhite : kBlack) : (rng() & 0xFFFFFF));
    for (unsigned code = 0; code < 256; ++code) {
      Surface fast(w, h, pairing.dst_bpp), ref(w, h, pairing.dst_bpp);
      for (Surface* s : {&fast, &ref}) {
        for (int i = 0; i < w * h; ++i) s->Set(i % w, i / w, start[i]);
        SetBkColor(s->dc(), 0x102030);
        SetTextColor(s->dc(), 0xA0B0C0);
      }
      HBRUSH brush = CreateSolidBrush(0x5A3CC3);
      HGDIOBJ old_fast = SelectObject(fast.dc(), brush);
      HGDIOBJ old_ref = SelectObject(ref.dc(), brush);
      DWORD rop = code << 16;
      // Offsets and a size that run past both bitmaps, to clip on all sides.
      ASSERT_TRUE(BitBlt(fast.dc(), 2, -1, w, h, src.dc(), -1, 1, rop));
      ASSERT_TRUE(ReferenceBitBlt(ref.dc(), 2, -1, w, h, src.dc(), -1, 1, rop));
      ASSERT_EQ(fast.Pixels(), ref.Pixels()) << "rop " << code;
      SelectObject(fast.dc(), old_fast);
      SelectObject(ref.dc(), old_ref);
      DeleteObject(brush);
    }
  }
}

TEST(ColourMono, ColourIntoMonoUsesTheSourceBackground) {
  Surface src(4, 1, 32), mask(4, 1, 1, kBlack);
  src.SetRow(0, {0xFF00FF, 0x00FF00, 0xFF00FF, 0xFFFFFF});
  SetBkColor(src.dc(), 0xFF00FF);
  SetBkColor(mask.dc(), 0x00FF00);  // the destination's colours play no part
  SetTextColor(mask.dc(), 0xFF00FF);
  ASSERT_TRUE(BitBlt(mask.dc(), 0, 0, 4, 1, src.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(mask.Row(0), (std::vector<COLORREF>{kWhite, kBlack, kWhite, kBlack}));
}

TEST(ColourMono, MonoIntoColourUsesTheDestinationColours) {
  Surface mask(2, 1, 1, kBlack), dst(2, 1, 32, 0x777777);
  mask.Set(0, 0, kWhite);
  SetBkColor(mask.dc(), 0x0000FF);  // the source's colours play no part
  SetTextColor(mask.dc(), 0x00FF00);
  SetBkColor(dst.dc(), RGB(10, 20, 30));
  SetTextColor(dst.dc(), RGB(200, 100, 50));
  ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 2, 1, mask.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(dst.Row(0), (std::vector<COLORREF>{RGB(10, 20, 30), RGB(200, 100, 50)}));
}

TEST(ColourMono, MonoSourceCombinesInTheDestinationColours) {
  // A mask combined into colour with SRCAND in black on white: 1 keeps, 0 clears.
  Surface mask(2, 1, 1, kBlack), dst(2, 1, 32, 0x123456);
  mask.Set(0, 0, kWhite);
  ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 2, 1, mask.dc(), 0, 0, SRCAND));
  EXPECT_EQ(dst.Row(0), (std::vector<COLORREF>{0x123456, kBlack}));
}

TEST(ColourMono, BrushOnMonochromeIsBlackOrWhiteByLuminance) {
  Surface mono(3, 1, 1, kBlack);
  for (auto [x, color, expected] : {std::tuple{0, 0xC0C0C0u, kWhite}, std::tuple{1, 0x800000u, kBlack},
                                    std::tuple{2, 0x00FF00u, kWhite}}) {
    HBRUSH b = CreateSolidBrush(color);
    RECT r{x, 0, x + 1, 1};
    FillRect(mono.dc(), &r, b);
    DeleteObject(b);
    EXPECT_EQ(mono.At(x, 0), expected) << x;
  }
}

// The transparent painting sequence built from the three rules and the four
// operations: the destination changes only where the picture is opaque.
TEST(ColourMono, MaskSequenceLeavesMaskColourTransparent) {
  LeakCheck leaks;
  const COLORREF mask_color = 0xFF00FF;
  Surface picture(3, 1, 32), dest(3, 1, 32, 0x00AA00);
  picture.SetRow(0, {0x0000FF, mask_color, 0x123456});
  Surface background(3, 1), source(3, 1), mask(3, 1, 1);
  BitBlt(background.dc(), 0, 0, 3, 1, dest.dc(), 0, 0, SRCCOPY);
  BitBlt(source.dc(), 0, 0, 3, 1, picture.dc(), 0, 0, SRCCOPY);
  SetBkColor(source.dc(), mask_color);
  SetTextColor(source.dc(), kWhite);
  BitBlt(mask.dc(), 0, 0, 3, 1, source.dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(mask.Row(0), (std::vector<COLORREF>{kBlack, kWhite, kBlack}));
  SetTextColor(source.dc(), kBlack);
  SetBkColor(source.dc(), kWhite);
  BitBlt(source.dc(), 0, 0, 3, 1, mask.dc(), 0, 0, DSna);
  EXPECT_EQ(source.Row(0), (std::vector<COLORREF>{0x0000FF, kBlack, 0x123456}));
  BitBlt(background.dc(), 0, 0, 3, 1, mask.dc(), 0, 0, SRCAND);
  EXPECT_EQ(background.Row(0), (std::vector<COLORREF>{kBlack, 0x00AA00, kBlack}));
  BitBlt(background.dc(), 0, 0, 3, 1, source.dc(), 0, 0, SRCPAINT);
  BitBlt(dest.dc(), 0, 0, 3, 1, background.dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(dest.Row(0), (std::vector<COLORREF>{0x0000FF, 0x00AA00, 0x123456}));
}

TEST(BitBltClipping, ClipsToBothBitmaps) {
  Surface src(3, 3, 32), dst(4, 4, 32, kBlack);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) src.Set(x, y, RGB(x + 1, y + 1, 0));
  // Destination (2, -1) and source (1, 0) with 3 x 3: the top row falls off
  // the destination, the right column off the source.
  ASSERT_TRUE(BitBlt(dst.dc(), 2, -1, 3, 3, src.dc(), 1, 0, SRCCOPY));
  EXPECT_EQ(dst.Row(0), (std::vector<COLORREF>{kBlack, kBlack, RGB(2, 2, 0), RGB(3, 2, 0)}));
  EXPECT_EQ(dst.Row(1), (std::vector<COLORREF>{kBlack, kBlack, RGB(2, 3, 0), RGB(3, 3, 0)}));
  EXPECT_EQ(dst.CountNot(kBlack), 4);
  // Entirely outside, and empty sizes: nothing drawn, no failure.
  EXPECT_TRUE(BitBlt(dst.dc(), 10, 10, 3, 3, src.dc(), 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 0, 3, src.dc(), 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, -2, 3, src.dc(), 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(dst.dc(), 0x7FFFFFF0, 0, 0x7FFFFFFF, 3, src.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(dst.CountNot(kBlack), 4);
}

TEST(BitBltClipping, OverlappingCopyWithinOneBitmap) {
  Surface s(5, 1, 32);
  s.SetRow(0, {1, 2, 3, 4, 5});
  ASSERT_TRUE(BitBlt(s.dc(), 1, 0, 4, 1, s.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(s.Row(0), (std::vector<COLORREF>{1, 1, 2, 3, 4}));
}

TEST(BitBltClipping, BadHandlesFailHarmlessly) {
  Surface s(2, 2, 32, 0x111111);
  EXPECT_FALSE(BitBlt(0, 0, 0, 2, 2, s.dc(), 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(s.dc(), 0, 0, 2, 2, 0xDEAD, 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(s.dc(), 0, 0, 2, 2, 0xDEAD, 0, 0, DSTINVERT));  // no source needed
  EXPECT_EQ(s.At(0, 0), 0xEEEEEEu);
}

TEST(FillRectEdges, LeftTopInclusiveRightBottomExclusive) {
  Surface s(5, 5, 32, kWhite);
  HBRUSH brush = CreateSolidBrush(0x0000FF);
  RECT r{1, 1, 3, 4};
  ASSERT_TRUE(FillRect(s.dc(), &r, brush));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(s.At(x, y), (x >= 1 && x < 3 && y >= 1 && y < 4) ? 0x0000FFu : kWhite)
          << x << "," << y;
  DeleteObject(brush);
}

TEST(FillRectEdges, ClippedEmptyAndSystemColourBrushes) {
  Surface s(4, 4, 32, kWhite);
  HBRUSH brush = CreateSolidBrush(0x00FF00);
  RECT beyond{-5, -5, 2, 100};
  ASSERT_TRUE(FillRect(s.dc(), &beyond, brush));
  EXPECT_EQ(s.CountNot(kWhite), 8);  // columns 0 and 1, every row
  s.Fill(kWhite);
  RECT inverted{3, 3, 1, 1}, empty{2, 2, 2, 4};
  FillRect(s.dc(), &inverted, brush);
  FillRect(s.dc(), &empty, brush);
  EXPECT_EQ(s.CountNot(kWhite), 0);
  // COLOR_* + 1 stands for the system colour's brush, as on Windows.
  RECT one{0, 0, 1, 1};
  ASSERT_TRUE(FillRect(s.dc(), &one, static_cast<HBRUSH>(COLOR_HIGHLIGHT + 1)));
  EXPECT_EQ(s.At(0, 0), RGB(0, 0, 128));
  EXPECT_FALSE(FillRect(s.dc(), &one, 0xBAD0));
  EXPECT_FALSE(FillRect(s.dc(), nullptr, brush));
  DeleteObject(brush);
}

}  // namespace
}  // namespace bx::gdi_test
