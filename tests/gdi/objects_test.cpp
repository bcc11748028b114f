// Device contexts, bitmaps, selection, deletion, palettes, colours and the
// system tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gdi/surface.h"

namespace bx::gdi_test {
namespace {

// Checks the rules for device contexts, bitmaps, brushes and palettes, then the colour and metric
// tables and the call trace. The tests make objects, select them into a memory DC, read state
// back, and restore the previous object before deleting, because a selected object refuses
// deletion. Where a test declares LeakCheck it does so first, so the live object count is compared
// when the test ends and the objects made must be gone by then. The colour and metric tables
// belong to no DC, so the tests that change them also reset them.
BITMAP InfoOf(HBITMAP b) {
  BITMAP bm;
  // GetObjectW returns the number of bytes it stored, so the full size shows that the handle named
  // a bitmap. gtest's ASSERT macros cannot be used here, because they need a function that returns
  // void.
  EXPECT_EQ(GetObjectW(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
  return bm;
}

TEST(DeviceContexts, NewMemoryDcDefaults) {
  LeakCheck leaks;
  HDC dc = CreateCompatibleDC(0);
  ASSERT_NE(dc, 0u);
  EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
  BITMAP bm = InfoOf(GetCurrentObject(dc, OBJ_BITMAP));
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmHeight, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(GetTextColor(dc), kBlack);
  EXPECT_EQ(GetBkColor(dc), kWhite);
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_NE(GetCurrentObject(dc, OBJ_FONT), 0u);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  // Device capabilities describe the device, so 32 is reported while the selected bitmap has one
  // bit per pixel.
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
}

TEST(DeviceContexts, ScreenDcIsReleasedNotDeleted) {
  LeakCheck leaks;
  HDC screen = GetDC(0);
  ASSERT_NE(screen, 0u);
  EXPECT_EQ(GetObjectType(screen), OBJ_DC);
  EXPECT_GE(LiveObjectCount(OBJ_DC), 1u);
  // A DC from GetDC must go back through ReleaseDC. The refused deletion leaves it alive, which
  // the successful release below proves.
  EXPECT_FALSE(DeleteDC(screen));
  EXPECT_EQ(GetDC(12345), 0u);  // windows belong to the host container
  EXPECT_EQ(ReleaseDC(0, screen), 1);
  EXPECT_EQ(ReleaseDC(0, screen), 0);
}

TEST(Bitmaps, CompatibleBitmapFollowsTheDc) {
  LeakCheck leaks;
  HDC screen = GetDC(0);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP colour = CreateCompatibleBitmap(screen, 7, 3);
  HBITMAP mono = CreateCompatibleBitmap(mem, 7, 3);  // the DC holds its 1 x 1 mono bitmap
  EXPECT_EQ(InfoOf(colour).bmBitsPixel, 32);
  // Colour rows take 4 bytes a pixel, 7 x 4 = 28. Monochrome rows are rounded up to 16-bit words,
  // so 7 bits take 2 bytes.
  EXPECT_EQ(InfoOf(colour).bmWidthBytes, 28);
  EXPECT_EQ(InfoOf(mono).bmBitsPixel, 1);
  EXPECT_EQ(InfoOf(mono).bmWidthBytes, 2);
  HGDIOBJ old = SelectObject(mem, colour);
  // The same DC gave a monochrome bitmap above. What counts is the bitmap selected at the moment
  // of the call, not the DC that mem was made from.
  HBITMAP colour2 = CreateCompatibleBitmap(mem, 2, 2);
  EXPECT_EQ(InfoOf(colour2).bmBitsPixel, 32);
  HBITMAP empty = CreateCompatibleBitmap(screen, 0, 5);  // Windows: a 1 x 1 monochrome
  EXPECT_EQ(InfoOf(empty).bmWidth, 1);
  EXPECT_EQ(InfoOf(empty).bmBitsPixel, 1);
  // A zero side still yields a bitmap, a negative one does not. 100000 x 100000 is ten thousand
  // million pixels, more than a 32-bit product can hold, so the size check must not multiply in 32
  // bits.
  EXPECT_EQ(CreateCompatibleBitmap(screen, -1, 5), 0u);
  EXPECT_EQ(CreateCompatibleBitmap(screen, 100000, 100000), 0u);  // too large
  SelectObject(mem, old);
  for (HBITMAP b : {colour, mono, colour2, empty}) EXPECT_TRUE(DeleteObject(b));
  DeleteDC(mem);
  ReleaseDC(0, screen);
}

TEST(Bitmaps, MonochromeBitsHaveWordAlignedRows) {
  LeakCheck leaks;
  // 3 pixels wide: 2 bytes per row. 17 wide: 4 bytes per row.
  const std::uint8_t narrow[] = {0b10100000, 0xFF, 0b01000000, 0x00};
  // The high bit of a byte is the leftmost pixel: 0b10100000 gives white, black, white. The 0xFF
  // after it is row padding and must not reach the pixels.
  HBITMAP b = CreateBitmap(3, 2, 1, 1, narrow);
  PixelView v = LockBitmap(b);
  ASSERT_EQ(v.bits_per_pixel, 1);
  // A locked bitmap has one 32-bit value per pixel and no padding between rows, so pixel (x, y) is
  // at y * width + x.
  std::vector<std::uint32_t> got(v.pixels, v.pixels + 6);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{kWhite, 0, kWhite, 0, kWhite, 0}));
  const std::uint8_t wide[] = {0, 0, 0x80, 0, 0xFF, 0xFF, 0x00, 0};
  HBITMAP c = CreateBitmap(17, 2, 1, 1, wide);
  v = LockBitmap(c);
  // Pixel 16 is the top bit of a row's third byte. Row 0 has 0x80 there, so pixel 16 is white and
  // 15 black; row 1 starts 0xFF 0xFF 0x00, which gives the reverse.
  EXPECT_EQ(v.pixels[16], kWhite);
  EXPECT_EQ(v.pixels[15], 0u);
  EXPECT_EQ(v.pixels[17 + 15], kWhite);
  EXPECT_EQ(v.pixels[17 + 16], 0u);
  EXPECT_EQ(InfoOf(c).bmWidthBytes, 4);
  DeleteObject(b);
  DeleteObject(c);
}

TEST(Bitmaps, ColourBitsAreBlueGreenRedAlpha) {
  LeakCheck leaks;
  const std::uint8_t bits[] = {0x30, 0x20, 0x10, 0x00, 0xFF, 0x00, 0x00, 0x80};
  HBITMAP b = CreateBitmap(2, 1, 1, 32, bits);
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, b);
  // The bytes lie in the order blue, green, red, while COLORREF keeps red in its low byte: 30 20
  // 10 reads back as 0x302010.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0xFF));
  EXPECT_EQ(LockBitmap(b).pixels[1] >> 24, 0x80u);  // alpha kept for icons
  EXPECT_EQ(GetPixel(dc, 2, 0), 0xFFFFFFFFu);        // outside: CLR_INVALID
  EXPECT_EQ(CreateBitmap(2, 2, 1, 8, nullptr), 0u);  // depths other than 1 and 32
  SelectObject(dc, old);
  DeleteObject(b);
  DeleteDC(dc);
}

TEST(Selection, ReturnsPreviousAndProtectsSelectedObjects) {
  LeakCheck leaks;
  HDC dc = CreateCompatibleDC(0);
  HBITMAP a = CreateBitmapFromPixels(2, 2, nullptr), b = CreateBitmapFromPixels(2, 2, nullptr);
  HBRUSH brush = CreateSolidBrush(0x123456);
  HGDIOBJ stock_bitmap = SelectObject(dc, a);
  EXPECT_NE(stock_bitmap, 0u);
  EXPECT_EQ(SelectObject(dc, b), a);
  EXPECT_FALSE(DeleteObject(b)) << "selected bitmap";
  EXPECT_TRUE(DeleteObject(a)) << "no longer selected";
  HGDIOBJ old_brush = SelectObject(dc, brush);
  EXPECT_EQ(old_brush, GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(DeleteObject(brush)) << "selected brush";
  // A bitmap lives in one DC at a time.
  HDC other = CreateCompatibleDC(0);
  EXPECT_EQ(SelectObject(other, b), 0u);
  // A refused selection leaves the DC as it was. The default bitmap is a single handle shared by
  // memory DCs: the first DC takes it back below while this one still holds it, so the one-DC rule
  // does not cover it.
  EXPECT_EQ(GetCurrentObject(other, OBJ_BITMAP), stock_bitmap);
  EXPECT_EQ(SelectObject(dc, old_brush), brush);
  EXPECT_EQ(SelectObject(dc, stock_bitmap), b);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteObject(b));
  // Deletion reports success but the handle stays usable, so code that cleans up need not ask
  // whether its brush is a stock one.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "stock objects ignore deletion";
  EXPECT_NE(GetObjectType(GetStockObject(WHITE_BRUSH)), 0u);
  DeleteDC(other);
  DeleteDC(dc);
}

TEST(Selection, DeletingADcFreesItsBitmapForDeletion) {
  LeakCheck leaks;
  HDC dc = CreateCompatibleDC(0);
  HBITMAP b = CreateBitmapFromPixels(2, 2, nullptr);
  SelectObject(dc, b);
  // The bitmap is still selected here. DeleteDC has to drop that hold, or the next line would be
  // refused and the bitmap would leak.
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(b));
}

TEST(Handles, StaleAndBadHandlesAreDetected) {
  LeakCheck leaks;
  HBRUSH gone = CreateSolidBrush(0);
  ASSERT_TRUE(DeleteObject(gone));
  EXPECT_EQ(GetObjectType(gone), 0u);
  EXPECT_FALSE(DeleteObject(gone));
  HDC dc = CreateCompatibleDC(0);
  EXPECT_EQ(SelectObject(dc, gone), 0u);
  std::vector<HGDIOBJ> made;
  // A freed handle value must not be reused soon, or a stale copy would name a new object. A
  // thousand brushes, all alive at once, are compared with the old handle.
  for (int i = 0; i < 1000; ++i) made.push_back(CreateSolidBrush(i));
  for (HGDIOBJ h : made) {
    EXPECT_NE(h, gone);
    DeleteObject(h);
  }
  // Colour calls fail with 0xFFFFFFFF, since 0 is a valid colour (black). Calls that return a
  // mode, a handle or a size fail with 0.
  EXPECT_EQ(SetBkColor(0xBAD, 0), 0xFFFFFFFFu);
  EXPECT_EQ(GetTextColor(0xBAD), 0xFFFFFFFFu);
  EXPECT_EQ(GetPixel(0, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(SetBkMode(dc, 7), 0) << "unknown mode refused";
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(CreateCompatibleDC(0xBAD), 0u);
  EXPECT_EQ(GetObjectW(0xBAD, 0, nullptr), 0);
  DeleteDC(dc);
}

TEST(Palettes, SelectReturnsPreviousAndRealizeChangesNoPixel) {
  LeakCheck leaks;
  HDC screen = GetDC(0);
  HPALETTE halftone = CreateHalftonePalette(screen);
  ReleaseDC(0, screen);
  EXPECT_EQ(GetObjectType(halftone), OBJ_PAL);
  Surface s(2, 1, 32, 0x123456);
  // The counter is compared as a difference, so palettes realized by earlier tests do not matter.
  std::uint64_t before = RealizePaletteCount();
  HPALETTE old = SelectPalette(s.dc(), halftone, 1);
  EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
  RealizePalette(s.dc());
  EXPECT_EQ(GetCurrentObject(s.dc(), OBJ_PAL), halftone);
  EXPECT_FALSE(DeleteObject(halftone)) << "selected palette";
  EXPECT_EQ(SelectPalette(s.dc(), old, 1), halftone);
  RealizePalette(s.dc());
  EXPECT_EQ(RealizePaletteCount(), before + 2);
  EXPECT_EQ(s.Row(0), (std::vector<COLORREF>{0x123456, 0x123456}));
  EXPECT_EQ(SelectPalette(s.dc(), 0xBAD, 1), 0u);
  EXPECT_TRUE(DeleteObject(halftone));
}

TEST(Colours, OleTranslateColor) {
  struct Case {
    OleColor in;
    bool ok;
    COLORREF out;
  };
  // A zero top byte marks a plain colour, passed through unchanged. 0x80 in the top byte marks a
  // system colour index: 0x8000000D is index 13, the highlight. The last valid index is 0x1E, and
  // 0x80010005 fails because of the extra bit above its index.
  const Case cases[] = {
      {0x00000000, true, 0x000000},       {0x00123456, true, 0x123456},
      {0x00FFFFFF, true, 0xFFFFFF},       {0x80000005, true, 0xFFFFFF},
      {0x8000000D, true, RGB(0, 0, 128)}, {0x80000000, true, RGB(192, 192, 192)},
      {0x8000001E, true, RGB(192, 192, 192)},
      {0x8000001F, false, 0},             {0x80010005, false, 0},
      {0x01000005, false, 0},             {0x02123456, false, 0},
      {0xFF000000, false, 0},             {0x7F000000, false, 0},
  };
  for (const Case& c : cases) {
    // No case expects this value, so a write on failure would show.
    COLORREF out = 0xCAFE;
    HRESULT hr = OleTranslateColor(c.in, 0, &out);
    if (c.ok) {
      EXPECT_EQ(hr, 0) << std::hex << c.in;
      EXPECT_EQ(out, c.out) << std::hex << c.in;
    } else {
      EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x80070057u) << std::hex << c.in;
      EXPECT_EQ(out, 0xCAFEu) << "untouched on failure, " << std::hex << c.in;
    }
  }
}

TEST(Colours, HostChangesTheSystemColours) {
  SetSysColorValue(COLOR_HIGHLIGHT, 0x00C0FF);
  COLORREF out = 0;
  // This is the highlight index again, so the translation has to read the current table and not a
  // fixed copy of the defaults.
  OleTranslateColor(0x8000000D, 0, &out);
  EXPECT_EQ(out, 0x00C0FFu);
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), 0x00C0FFu);
  ResetSysColors();
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 0, 128));
  struct Classic {
    int index;
    COLORREF rgb;
  };
  for (Classic c : {Classic{COLOR_WINDOW, kWhite}, Classic{COLOR_WINDOWTEXT, kBlack},
                    Classic{COLOR_HIGHLIGHTTEXT, kWhite}, Classic{COLOR_BTNFACE, RGB(192, 192, 192)},
                    Classic{COLOR_GRAYTEXT, RGB(128, 128, 128)},
                    Classic{COLOR_BTNSHADOW, RGB(128, 128, 128)},
                    Classic{COLOR_BTNHIGHLIGHT, kWhite}, Classic{COLOR_SCROLLBAR, RGB(192, 192, 192)}})
    EXPECT_EQ(GetSysColor(c.index), c.rgb) << c.index;
  // Index 31 is one past the last entry, 30. Reading it gives 0, and the write below must not land
  // anywhere.
  EXPECT_EQ(GetSysColor(31), 0u);
  SetSysColorValue(31, 0x123456);  // ignored
  EXPECT_EQ(GetSysColor(31), 0u);
}

TEST(SystemMetrics, DefaultsAndHostChanges) {
  for (int index : {SM_CXVSCROLL, SM_CYHSCROLL, SM_CYVSCROLL, SM_CXHSCROLL, SM_CXHTHUMB, SM_CYVTHUMB})
    EXPECT_EQ(GetSystemMetrics(index), 17) << index;
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
  EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  SetSystemMetricValue(SM_CXVSCROLL, 21);
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 21);
  ResetSystemMetrics();
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 17);
  EXPECT_EQ(GetSystemMetrics(-1), 0);
  EXPECT_EQ(GetSystemMetrics(5000), 0);
}

TEST(Accounting, CountsAndTraceShowWhatAnOperationDid) {
  std::size_t before = LiveObjectCount();
  std::vector<std::string> calls;
  SetTraceSink([&](const TraceCall& c) { calls.push_back(c.name); });
  HDC screen = GetDC(0);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP b = CreateCompatibleBitmap(screen, 4, 4);
  HGDIOBJ old = SelectObject(dc, b);
  EXPECT_EQ(LiveObjectCount(), before + 3);
  // The memory DC is expected under OBJ_DC as well, although GetObjectType reports it as
  // OBJ_MEMDC.
  EXPECT_GE(LiveObjectCount(OBJ_DC), 2u);
  EXPECT_GE(LiveObjectCount(OBJ_BITMAP), 1u);
  SelectObject(dc, old);
  DeleteObject(b);
  DeleteDC(dc);
  ReleaseDC(0, screen);
  // The sink holds a reference to the local vector, so it must be removed before the test returns.
  // The count queries made while it was set do not appear in the expected trace.
  SetTraceSink({});
  EXPECT_EQ(LiveObjectCount(), before);
  EXPECT_EQ(calls, (std::vector<std::string>{"GetDC", "CreateCompatibleDC", "CreateCompatibleBitmap",
                                             "SelectObject", "SelectObject", "DeleteObject",
                                             "DeleteDC", "ReleaseDC"}));
}

// Drawing leaves a DC's colours, mode and objects as they were.
TEST(Accounting, DrawingLeavesTheDcAsFound) {
  Surface s(40, 20, 32, kWhite), src(40, 20, 32, 0x123456);
  SetTextColor(s.dc(), 0x010203);
  SetBkColor(s.dc(), 0x040506);
  SetBkMode(s.dc(), TRANSPARENT);
  auto snapshot = [&] {
    return std::vector<std::uint32_t>{
        GetTextColor(s.dc()), GetBkColor(s.dc()), static_cast<std::uint32_t>(GetBkMode(s.dc())),
        GetCurrentObject(s.dc(), OBJ_BITMAP), GetCurrentObject(s.dc(), OBJ_BRUSH),
        GetCurrentObject(s.dc(), OBJ_FONT), GetCurrentObject(s.dc(), OBJ_PAL),
        static_cast<std::uint32_t>(LiveObjectCount())};
  };
  const auto before = snapshot();
  // The brush is made and freed between the two snapshots, so the live count must return to its
  // old value. An object kept by one of the drawing calls would show up as a difference.
  HBRUSH brush = CreateSolidBrush(0xFF);
  RECT r{0, 0, 40, 20};
  FillRect(s.dc(), &r, brush);
  DeleteObject(brush);
  BitBlt(s.dc(), 0, 0, 40, 20, src.dc(), 0, 0, SRCPAINT);
  DrawTextA(s.dc(), "Row text", -1, &r, 0x834);
  SIZE size;
  GetTextExtentPoint32A(s.dc(), "Row", 3, &size);
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace bx::gdi_test
