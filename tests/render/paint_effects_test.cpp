// The transparent painter, on real pixels of the software drawing layer.
#include "render/paint_effects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/soft/soft_gdi.h"
#include "platform/runtime/errors.h"
#include "platform/soft/picture_objects.h"
#include "tests/render/fake_picture.h"

namespace bx {
namespace {

using gdi::COLORREF;
using soft::MakeBitmapPicture;
using soft::MakeIconPicture;
using soft::MakePictureOfType;
using render_test::FakePicture;
using gdi::HDC;

constexpr COLORREF kMagenta = 0xFF00FF;  // the control's default mask colour
// One step below kMagenta in the blue byte (0xFE against 0xFF), which a COLORREF keeps above green
// and red, so it shows whether the mask match is exact.
constexpr COLORREF kNearMagenta = 0xFE00FF;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kYellow = 0x00FFFF;

// A memory device context holding a 32-bit bitmap of known pixels.
class Surface {
 public:
  Surface(int w, int h, COLORREF fill) : Surface(w, h, std::vector<std::uint32_t>(w * h, fill)) {}
  // The vector must hold w * h entries in row order, because the bitmap is made from the bare data
  // pointer.
  Surface(int w, int h, const std::vector<std::uint32_t>& pixels) : w_(w), h_(h) {
    bitmap_ = gdi::CreateBitmapFromPixels(w, h, pixels.data());
    dc_ = gdi::CreateCompatibleDC(0);
    // The bitmap that the new context came with is kept, so that the destructor can put it back.
    previous_ = gdi::SelectObject(dc_, bitmap_);
  }
  ~Surface() {
    // GDI does not delete a bitmap that is still selected into a context, so the old one goes back
    // before the delete.
    gdi::SelectObject(dc_, previous_);
    gdi::DeleteObject(bitmap_);
    gdi::DeleteDC(dc_);
  }
  // The destructor frees raw handles, so a copy would free the same ones twice.
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  HDC dc() const { return dc_; }
  // Dropping the top byte lets a pixel compare equal to the 24-bit constants above.
  COLORREF at(int x, int y) const { return gdi::GetPixel(dc_, x, y) & 0xFFFFFF; }
  std::vector<COLORREF> pixels() const {
    std::vector<COLORREF> out;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) out.push_back(at(x, y));
    return out;
  }

 private:
  int w_, h_;
  gdi::HBITMAP bitmap_ = 0;
  HDC dc_ = 0;
  gdi::HGDIOBJ previous_ = 0;
};

// What a device context holds besides its pixels.
struct DcState {
  // These are compared as handles, so a different object left selected counts as a change even if
  // it looks the same.
  gdi::HGDIOBJ bitmap, palette, brush, font;
  COLORREF text, back;
  int mode;
  bool operator==(const DcState&) const = default;
};
DcState StateOf(HDC dc) {
  return {gdi::GetCurrentObject(dc, gdi::OBJ_BITMAP), gdi::GetCurrentObject(dc, gdi::OBJ_PAL),
          gdi::GetCurrentObject(dc, gdi::OBJ_BRUSH), gdi::GetCurrentObject(dc, gdi::OBJ_FONT),
          gdi::GetTextColor(dc), gdi::GetBkColor(dc), gdi::GetBkMode(dc)};
}

// A 4 x 4 picture: row-major, with some pixels of the mask colour.
std::vector<std::uint32_t> MixedPixels() {
  // Pixel (x, y) is entry y * 4 + x. Five entries are exactly magenta; the near-magenta one at (3,
  // 1) is entry 7.
  return {kRed,  kMagenta, kGreen,   kBlue,        //
          kMagenta, kMagenta, kYellow, kNearMagenta,  //
          kBlue, kGreen,    kMagenta, kRed,        //
          kRed,  kRed,      kRed,     kMagenta};
}

class PaintEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override { gdi::ResetSysColors(); }
  void TearDown() override {
    // Sinks set by the tests capture locals by reference, so one left behind by a test that ended
    // early must not receive later calls.
    gdi::SetTraceSink({});
    gdi::ResetSysColors();
  }
};

TEST_F(PaintEffectsTest, PaletteIsMadeOnCreationAndFreedOnDestruction) {
  // Both counts are baselines, so objects that already live elsewhere do not disturb the
  // comparison. The inner block ends the painter's life before the counts are read again.
  const size_t palettes = gdi::LiveObjectCount(gdi::OBJ_PAL);
  const size_t all = gdi::LiveObjectCount();
  {
    PaintEffects painter;
    EXPECT_NE(painter.halftone_palette(), 0u);
    EXPECT_EQ(gdi::LiveObjectCount(gdi::OBJ_PAL), palettes + 1);
    // The screen context used to make it is released again.
    EXPECT_EQ(gdi::LiveObjectCount(), all + 1);
  }
  EXPECT_EQ(gdi::LiveObjectCount(gdi::OBJ_PAL), palettes);
  EXPECT_EQ(gdi::LiveObjectCount(), all);
}

// Each case paints the 4 x 4 mixed bitmap at (2, 1) of a 8 x 6 grey
// destination; pixels of the mask colour must leave the grey showing.
TEST_F(PaintEffectsTest, BitmapPixelsOfTheMaskColourAreTransparent) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> source;
    OleColor mask;
  };
  // No source below contains this grey, so a grey pixel proves that nothing was painted there.
  const COLORREF grey = 0x808080;
  const std::vector<Case> cases = {
      {"mixed", MixedPixels(), kMagenta},
      {"never the mask colour (opaque rectangle)", std::vector<std::uint32_t>(16, kYellow),
       kMagenta},
      {"only the mask colour (nothing changes)", std::vector<std::uint32_t>(16, kMagenta),
       kMagenta},
      {"mask colour that only the near-magenta pixel has", MixedPixels(), kNearMagenta},
  };
  PaintEffects painter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface dest(8, 6, grey);
    auto picture = MakeBitmapPicture(4, 4, c.source);
    // Counted after the destination and the picture exist, so a difference can come only from the
    // paint call.
    const size_t live = gdi::LiveObjectCount();
    painter.PaintTransparentStdPic(dest.dc(), 2, 1, 4, 4, picture, 0, 0, c.mask, 0);
    EXPECT_EQ(gdi::LiveObjectCount(), live) << "every working object is freed";
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        COLORREF expected = grey;
        if (x >= 2 && x < 6 && y >= 1 && y < 5) {
          // Undoes the (2, 1) offset. Destination (5, 2) gives entry (2 - 1) * 4 + (5 - 2) = 7,
          // the near-magenta pixel: it is painted under the magenta mask and stays grey in the
          // last case.
          const COLORREF src = c.source[(y - 1) * 4 + (x - 2)];
          if (src != c.mask) expected = src;
        }
        EXPECT_EQ(dest.at(x, y), expected) << "at " << x << "," << y;
      }
    }
  }
}

TEST_F(PaintEffectsTest, BitmapSourceCornerSelectsThePartPainted) {
  PaintEffects painter;
  Surface dest(2, 2, 0x101010);
  auto picture = MakeBitmapPicture(4, 4, MixedPixels());
  // If the corner (2, 1) were ignored, the top left part would be painted instead, giving red and
  // three untouched pixels.
  painter.PaintTransparentStdPic(dest.dc(), 0, 0, 2, 2, picture, 2, 1, kMagenta, 0);
  // Source (2,1) yellow, (3,1) near-magenta, (2,2) magenta, (3,2) red.
  EXPECT_EQ(dest.pixels(), (std::vector<COLORREF>{kYellow, kNearMagenta, 0x101010, kRed}));
}

TEST_F(PaintEffectsTest, SystemColourAsMaskMatchesItsCurrentValue) {
  const COLORREF face = 0x336699;
  gdi::SetSysColorValue(gdi::COLOR_BTNFACE, face);
  const COLORREF faceRgb = gdi::GetSysColor(gdi::COLOR_BTNFACE);
  ASSERT_EQ(faceRgb, face);
  PaintEffects painter;
  // One step away from black, so an untouched pixel can be told from one that was wrongly
  // blackened.
  Surface dest(3, 1, 0x000001);
  auto picture = MakeBitmapPicture(3, 1, {faceRgb, kMagenta, kRed});
  // The mask is passed as a system colour index, not as a value, so the painter has to look up
  // 0x336699 itself. Magenta is an ordinary colour here and gets painted.
  painter.PaintTransparentStdPic(dest.dc(), 0, 0, 3, 1, picture, 0, 0,
                                 OleSystemColor(gdi::COLOR_BTNFACE), 0);
  EXPECT_EQ(dest.pixels(), (std::vector<COLORREF>{0x000001, kMagenta, kRed}));
}

TEST_F(PaintEffectsTest, UntranslatableMaskColourFallsBackToBlack) {
  PaintEffects painter;
  Surface dest(3, 1, 0x445566);
  auto picture = MakeBitmapPicture(3, 1, {0x000000, kMagenta, kRed});
  // The index 0x50 cannot be translated, yet no error is expected: the black source pixel turns
  // transparent while magenta and red are painted.
  painter.PaintTransparentStdPic(dest.dc(), 0, 0, 3, 1, picture, 0, 0, OleSystemColor(0x50), 0);
  EXPECT_EQ(dest.pixels(), (std::vector<COLORREF>{0x445566, kMagenta, kRed}));
}

TEST_F(PaintEffectsTest, IconKeepsItsOwnTransparencyAndTheMaskColour) {
  // A 32 x 32 icon (the system icon size): the left half is transparent by
  // its own mask; of the opaque right half, one column is exactly the mask
  // colour and must be transparent too.
  const int n = 32;
  std::vector<std::uint32_t> pixels(n * n, kBlue);
  std::vector<bool> transparent(n * n, false);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Column 20 lies in the opaque half, so its transparency can come only from the colour
      // match, and columns 0 to 15 can owe theirs only to the icon's mask, being blue.
      if (x < 16) transparent[y * n + x] = true;
      if (x == 20) pixels[y * n + x] = kMagenta;
      if (x == 21) pixels[y * n + x] = kNearMagenta;
    }
  }
  auto icon = MakeIconPicture(n, n, pixels, transparent);
  const COLORREF grey = 0x7F7F7F;
  PaintEffects painter;
  // The source corner has no effect on an icon.
  for (Long corner : {0, 5}) {
    SCOPED_TRACE(corner);
    // The destination is one pixel larger on each side, so painting outside the icon's rectangle
    // would show in the border.
    Surface dest(n + 2, n + 2, grey);
    const size_t live = gdi::LiveObjectCount();
    // If the corner 5 were applied, the opaque half starting at source column 16 would already
    // appear at column 11 of the painted area.
    painter.PaintTransparentStdPic(dest.dc(), 1, 1, n, n, icon, corner, corner, kMagenta, 0);
    EXPECT_EQ(gdi::LiveObjectCount(), live);
    for (int y = 0; y < n + 2; ++y) {
      for (int x = 0; x < n + 2; ++x) {
        const int ix = x - 1, iy = y - 1;
        COLORREF expected = grey;
        if (ix >= 16 && ix < n && iy >= 0 && iy < n) {
          expected = ix == 20 ? grey : (ix == 21 ? kNearMagenta : kBlue);
        }
        // ASSERT leaves the test at the first wrong pixel, where EXPECT could report up to 34 * 34
        // of them.
        ASSERT_EQ(dest.at(x, y), expected) << "at " << x << "," << y;
      }
    }
  }
}

TEST_F(PaintEffectsTest, MonochromeSourceTakesTheSourceContextsColours) {
  // 1 bits arrive in the source context's background colour, 0 bits in its
  // text colour; with that background colour as the mask, the 1 bits are
  // transparent.
  const std::uint8_t bits[] = {1, 0, 1, 0};
  gdi::HBITMAP mono = gdi::CreateMonoBitmapFromBits(4, 1, bits);
  HDC src = gdi::CreateCompatibleDC(0);
  gdi::HGDIOBJ prev = gdi::SelectObject(src, mono);
  gdi::SetTextColor(src, kRed);
  gdi::SetBkColor(src, kGreen);
  // Taken after the colours are set, so the final comparison also covers the text and background
  // colours the painter reads.
  const DcState srcBefore = StateOf(src);

  PaintEffects painter;
  {
    Surface dest(4, 1, kBlue);
    // Yellow matches neither colour, so both kinds of bit are painted: 1, 0, 1, 0 becomes green,
    // red, green, red. The blue destination is fully covered.
    painter.PaintTransparentDC(dest.dc(), 0, 0, 4, 1, src, 0, 0, kYellow, 0);
    EXPECT_EQ(dest.pixels(), (std::vector<COLORREF>{kGreen, kRed, kGreen, kRed}));
  }
  {
    Surface dest(4, 1, kBlue);
    painter.PaintTransparentDC(dest.dc(), 0, 0, 4, 1, src, 0, 0, kGreen, 0);
    EXPECT_EQ(dest.pixels(), (std::vector<COLORREF>{kBlue, kRed, kBlue, kRed}));
  }
  EXPECT_EQ(StateOf(src), srcBefore);

  gdi::SelectObject(src, prev);
  gdi::DeleteObject(mono);
  gdi::DeleteDC(src);
}

TEST_F(PaintEffectsTest, GivenContextsAreLeftAsFound) {
  PaintEffects painter;
  Surface dest(6, 6, 0x202020);
  // Unusual values are set on both contexts, so a painter that reset them to defaults instead of
  // restoring them would fail.
  gdi::SetTextColor(dest.dc(), 0x123456);
  gdi::SetBkColor(dest.dc(), 0x654321);
  gdi::SetBkMode(dest.dc(), gdi::TRANSPARENT);
  Surface src(4, 4, MixedPixels());
  gdi::SetTextColor(src.dc(), 0x010203);
  gdi::SetBkColor(src.dc(), 0x030201);
  const DcState destBefore = StateOf(dest.dc());
  const DcState srcBefore = StateOf(src.dc());
  auto picture = MakeBitmapPicture(4, 4, MixedPixels());
  const size_t live = gdi::LiveObjectCount();

  // Both entry points run before the state is compared, one reading from a caller's context and
  // the other from a picture.
  painter.PaintTransparentDC(dest.dc(), 1, 1, 4, 4, src.dc(), 0, 0, kMagenta, 0);
  painter.PaintTransparentStdPic(dest.dc(), 0, 0, 4, 4, picture, 0, 0, kMagenta, 0);

  EXPECT_EQ(StateOf(dest.dc()), destBefore);
  EXPECT_EQ(StateOf(src.dc()), srcBefore);
  EXPECT_EQ(gdi::LiveObjectCount(), live);
  // The picture's own bitmap is lent, not consumed: it paints again.
  Surface again(4, 4, 0x202020);
  painter.PaintTransparentStdPic(again.dc(), 0, 0, 4, 4, picture, 0, 0, kMagenta, 0);
  EXPECT_EQ(again.at(0, 0), kRed);
}

// The palette a call works with: the picture's own when it has one, else the
// halftone palette; it goes into every colour working context and never into
// the monochrome mask's.
TEST_F(PaintEffectsTest, PaletteGoesIntoEveryColourContextButNotTheMask) {
  // The blit count checked below is pinned for this copy mode; the other tests construct the
  // painter without an argument.
  PaintEffects painter(PaintEffects::Copy::Literal);
  // The test owns this palette and deletes it after the loop, so the painter must leave it alive.
  gdi::HPALETTE own = gdi::CreateHalftonePalette(0);
  auto bitmap = MakeBitmapPicture(4, 4, MixedPixels());
  for (gdi::HPALETTE given : {gdi::HPALETTE{0}, own}) {
    SCOPED_TRACE(given == 0 ? "halftone" : "own palette");
    const gdi::HPALETTE expected = given == 0 ? painter.halftone_palette() : own;
    std::vector<gdi::TraceCall> calls;
    // The sink is removed again before the list is examined, and before the list goes out of
    // scope.
    gdi::SetTraceSink([&](const gdi::TraceCall& c) { calls.push_back(c); });
    Surface dest(4, 4, 0);
    painter.PaintTransparentStdPic(dest.dc(), 0, 0, 4, 4, bitmap, 0, 0, kMagenta, given);
    gdi::SetTraceSink({});

    // The mask's context is found in two steps: the result of CreateBitmap gives the bitmap
    // handle, then the SelectObject call with that handle gives the context. If there are several
    // matches, the last one wins.
    gdi::Handle maskBitmap = 0;
    for (const auto& c : calls)
      if (std::string(c.name) == "CreateBitmap") maskBitmap = c.result;
    ASSERT_NE(maskBitmap, 0u);
    gdi::Handle maskDc = 0;
    for (const auto& c : calls)
      if (std::string(c.name) == "SelectObject" && c.object == maskBitmap) maskDc = c.dc;
    ASSERT_NE(maskDc, 0u);

    std::vector<gdi::Handle> withPalette;
    for (const auto& c : calls) {
      if (std::string(c.name) != "SelectPalette") continue;
      // This holds for every SelectPalette call, whichever palette it carries. Only calls with the
      // expected palette are counted, so selecting some other palette back does not disturb the
      // total of three.
      EXPECT_NE(c.dc, maskDc);
      if (c.object == expected) withPalette.push_back(c.dc);
    }
    // The bitmap's own context, the background copy and the source copy.
    EXPECT_EQ(withPalette.size(), 3u);
    int blits = 0;
    for (const auto& c : calls) blits += std::string(c.name) == "BitBlt";
    EXPECT_EQ(blits, 7);
  }
  gdi::DeleteObject(own);
}

TEST_F(PaintEffectsTest, RefusedPicturesRaise481BeforeMakingAnything) {
  PaintEffects painter;
  auto bitmap = MakeBitmapPicture(4, 4, MixedPixels());
  // Types 2 and 4 carry a valid bitmap handle, so their refusal has to come from the type and not
  // from a missing handle.
  const std::vector<std::pair<const char*, PictureRef>> refused = {
      {"nothing", nullptr},
      {"type 0", std::make_shared<FakePicture>(kPicTypeNone, 0)},
      {"type 2", std::make_shared<FakePicture>(kPicTypeMetafile, bitmap->Handle())},
      {"type 4", std::make_shared<FakePicture>(kPicTypeEnhMetafile, bitmap->Handle())},
      {"made type 2", MakePictureOfType(kPicTypeMetafile)},
  };
  for (const auto& [name, picture] : refused) {
    SCOPED_TRACE(name);
    Surface dest(4, 4, 0x0A0B0C);
    int calls = 0;
    // Set after the destination is built, so its own drawing calls are not counted. It is removed
    // before the pixels are read, whether or not the paint call threw.
    gdi::SetTraceSink([&](const gdi::TraceCall&) { ++calls; });
    try {
      painter.PaintTransparentStdPic(dest.dc(), 0, 0, 4, 4, picture, 0, 0, kMagenta, 0);
      ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), 481);
    }
    gdi::SetTraceSink({});
    // Zero calls means the picture is checked before the first traced drawing call, so there is
    // nothing to undo on refusal.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(dest.pixels(), std::vector<COLORREF>(16, 0x0A0B0C));
  }
}

}  // namespace
}  // namespace bx
