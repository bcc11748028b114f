// Icons: AND and XOR masks, monochrome icons, alpha, the system icon size.
#include <gtest/gtest.h>

#include <vector>

#include "tests/gdi/surface.h"

namespace bx::gdi_test {
namespace {

// Draws small icons with DrawIcon and compares the surface's pixels with values worked out by
// hand. Colour icons are built from a colour bitmap and a mask by ColourIcon, monochrome ones from
// a double-height mask alone. DrawIcon takes its size from the system metrics, so tests that want
// one surface pixel per icon pixel first set SM_CXICON and SM_CYICON to the icon's own size. Each
// test frees the icons and bitmaps it creates while a LeakCheck is in scope.
class IconTest : public ::testing::Test {
 protected:
  // The metrics outlive the test that sets them; without this reset, a test relying on the default
  // 32 x 32 could draw at a size left by an earlier one.
  void TearDown() override { ResetSystemMetrics(); }

  // A colour icon from COLORREF pixels (alpha in the top byte) and mask bits.
  static HICON ColourIcon(int w, int h, const std::vector<std::uint32_t>& colour,
                          const std::vector<std::uint8_t>& mask) {
    ICONINFO info;
    info.hbmColor = CreateBitmapFromPixels(w, h, colour.data());
    info.hbmMask = CreateMonoBitmapFromBits(w, h, mask.data());
    HICON icon = CreateIconIndirect(&info);
    // The icon does not depend on the caller's bitmaps, so they are deleted at once and the tests
    // draw it afterwards.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return icon;
  }
};

TEST_F(IconTest, ColourIconAndMaskThenXor) {
  LeakCheck leaks;
  SetSystemMetricValue(SM_CXICON, 2);
  SetSystemMetricValue(SM_CYICON, 2);
  // (0,0) transparent; (1,0) transparent but XOR-inverting; row 1 opaque.
  HICON icon = ColourIcon(2, 2, {0x000000, 0x0000FF, 0x123456, 0xFFFFFF}, {1, 1, 0, 0});
  ASSERT_NE(icon, 0u);
  // One pixel larger than the icon each way, so the third column and row show that nothing is
  // drawn outside it.
  Surface s(3, 3, 32, 0x00FF00);
  SetTextColor(s.dc(), 0x111111);  // the DC's colours play no part
  SetBkColor(s.dc(), 0x222222);
  ASSERT_TRUE(DrawIcon(s.dc(), 0, 0, icon));
  // A mask bit of 1 keeps the destination and XORs the colour in: 0x00FF00 with 0 is unchanged,
  // with 0x0000FF it gives 0x00FFFF. A mask bit of 0 clears the destination first, so row 1 shows
  // the icon's own colours.
  EXPECT_EQ(s.Row(0), (std::vector<COLORREF>{0x00FF00, 0x00FFFF, 0x00FF00}));
  EXPECT_EQ(s.Row(1), (std::vector<COLORREF>{0x123456, 0xFFFFFF, 0x00FF00}));
  EXPECT_EQ(s.Row(2), (std::vector<COLORREF>{0x00FF00, 0x00FF00, 0x00FF00}));
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_FALSE(DrawIcon(s.dc(), 0, 0, icon));
}

TEST_F(IconTest, MonochromeIconIsAndHalfOverXorHalf) {
  LeakCheck leaks;
  SetSystemMetricValue(SM_CXICON, 2);
  SetSystemMetricValue(SM_CYICON, 2);
  // AND: 1 1 / 0 0, XOR: 0 1 / 0 1 -> keep, invert / black, white.
  ICONINFO info;
  // Four rows for an icon two high: the upper two are the AND half, the lower two the XOR half.
  info.hbmMask = CreateMonoBitmapFromBits(2, 4, std::vector<std::uint8_t>{1, 1, 0, 0, 0, 1, 0, 1}.data());
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(info.hbmMask);
  ASSERT_NE(icon, 0u);
  Surface s(2, 2, 32, 0x0F0F0F);
  SetTextColor(s.dc(), 0x0000FF);
  SetBkColor(s.dc(), 0x00FF00);
  DrawIcon(s.dc(), 0, 0, icon);
  // Where both bits are 1 the destination is inverted: 0x0F0F0F XOR 0xFFFFFF = 0xF0F0F0. The red
  // and green set on the DC must not appear.
  EXPECT_EQ(s.Row(0), (std::vector<COLORREF>{0x0F0F0F, 0xF0F0F0}));
  EXPECT_EQ(s.Row(1), (std::vector<COLORREF>{kBlack, kWhite}));
  DestroyIcon(icon);
  ICONINFO odd;
  odd.hbmMask = CreateMonoBitmapFromBits(2, 3, nullptr);
  EXPECT_EQ(CreateIconIndirect(&odd), 0u) << "AND and XOR halves need an even height";
  DeleteObject(odd.hbmMask);
  EXPECT_EQ(CreateIconIndirect(nullptr), 0u);
}

TEST_F(IconTest, AlphaIsBlendedOverTheDestination) {
  LeakCheck leaks;
  SetSystemMetricValue(SM_CXICON, 3);
  SetSystemMetricValue(SM_CYICON, 1);
  // The top bytes are alpha 255, 0 and 128. The mask is 0 throughout, yet the second pixel must
  // leave the destination as it was, so alpha decides here; in icons whose top bytes are all 0,
  // the mask decides instead.
  HICON icon = ColourIcon(3, 1, {0xFFC8C8C8u, 0x00C8C8C8u, 0x80C8C8C8u}, {0, 0, 0});
  Surface s(3, 1, 32, RGB(100, 100, 100));
  DrawIcon(s.dc(), 0, 0, icon);
  // 128: (200 * 128 + 100 * 127 + 127) / 255 = 150.
  EXPECT_EQ(s.Row(0), (std::vector<COLORREF>{RGB(200, 200, 200), RGB(100, 100, 100),
                                             RGB(150, 150, 150)}));
  DestroyIcon(icon);
}

TEST_F(IconTest, DrawnAtTheSystemIconSizeAndClipped) {
  LeakCheck leaks;
  // A 2 x 2 icon at the default 32 x 32: each pixel becomes a 16 x 16 block.
  HICON icon = ColourIcon(2, 2, {1, 2, 3, 4}, {0, 0, 0, 0});
  Surface s(40, 40, 32, kWhite);
  DrawIcon(s.dc(), 4, 4, icon);
  EXPECT_EQ(s.At(4, 4), 1u);
  // Drawn from 4, the first block covers 4 to 19 and the second 20 to 35, so the checks sit on
  // both sides of each edge.
  EXPECT_EQ(s.At(19, 19), 1u);
  EXPECT_EQ(s.At(20, 4), 2u);
  EXPECT_EQ(s.At(4, 20), 3u);
  EXPECT_EQ(s.At(35, 35), 4u);
  EXPECT_EQ(s.At(36, 36), kWhite);
  EXPECT_EQ(s.At(3, 3), kWhite);
  EXPECT_EQ(s.CountNot(kWhite), 32 * 32);
  // Partly outside: clipped, the visible part sampled from the right place.
  Surface small(16, 16, 32, kWhite);
  DrawIcon(small.dc(), -20, -20, icon);
  // The icon spans -20 to 11, so surface pixel 0 is 20 pixels into it; 20 / 16 = 1 selects the
  // second column and row, which is colour 4.
  EXPECT_EQ(small.At(0, 0), 4u);
  EXPECT_EQ(small.At(11, 11), 4u);
  EXPECT_EQ(small.At(12, 12), kWhite);
  EXPECT_EQ(small.CountNot(kWhite), 12 * 12);
  DestroyIcon(icon);
}

TEST_F(IconTest, IconInfoGivesFreshCopies) {
  LeakCheck leaks;
  HICON icon = ColourIcon(2, 1, {0x80010203u, 0x00040506u}, {1, 0});
  ICONINFO info;
  ASSERT_TRUE(GetIconInfo(icon, &info));
  EXPECT_EQ(info.fIcon, 1);
  PixelView colour = LockBitmap(info.hbmColor), mask = LockBitmap(info.hbmMask);
  ASSERT_EQ(colour.bits_per_pixel, 32);
  ASSERT_EQ(mask.bits_per_pixel, 1);
  // The alpha byte must come back with the colour, even for the pixel whose mask bit makes it
  // transparent.
  EXPECT_EQ(colour.pixels[0], 0x80010203u);
  EXPECT_EQ(colour.pixels[1], 0x00040506u);
  EXPECT_EQ(mask.pixels[0], kWhite);
  EXPECT_EQ(mask.pixels[1], 0u);
  // The copies are the caller's: freeing them leaves the icon drawable.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  Surface s(32, 32);
  EXPECT_TRUE(DrawIcon(s.dc(), 0, 0, icon));
  DestroyIcon(icon);
  EXPECT_FALSE(GetIconInfo(icon, &info));
}

}  // namespace
}  // namespace bx::gdi_test
