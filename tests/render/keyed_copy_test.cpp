// The keyed single-pass copy against the literal raster operations: random
// pictures (colour and monochrome, any size, read partly outside), mask
// colours (plain, system, untranslatable), backgrounds with stray top bytes,
// system colour tables, and destinations painting at once or deferred. Every
// word of the destination, top byte included, must come out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/soft/soft_gdi.h"
#include "platform/soft/picture_objects.h"
#include "render/paint_effects.h"
#include "tests/gdi/surface.h"
#include "tests/render/fake_picture.h"

namespace bx {
namespace {

using gdi::COLORREF;
using gdi::HDC;

// A few colours, so that pictures, backgrounds, keys and system colours
// meet each other often; near-misses of the default key included.
constexpr COLORREF kColours[] = {0xFF00FF, 0xFE00FF, 0xFF00FE, 0x000000, 0xFFFFFF,
                                 0x0000FF, 0x00FF00, 0xC0C0C0, 0x808080, 0x123456};

class Rng {
 public:
  explicit Rng(unsigned seed) : gen_(seed) {}
  int In(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  bool Chance(int percent) { return In(0, 99) < percent; }
  COLORREF Colour() { return kColours[In(0, static_cast<int>(std::size(kColours)) - 1)]; }
  // A stored word: a colour, now and then with a top byte set.
  std::uint32_t Word() { return Colour() | (Chance(20) ? static_cast<std::uint32_t>(In(1, 255)) << 24 : 0); }

 private:
  std::mt19937 gen_;
};

// A 32-bit destination in a memory DC, deferred or not, with earlier paints.
class Dest : public gdi_test::Surface {
 public:
  Dest(int w, int h, const std::vector<std::uint32_t>& pixels, bool deferred) : Surface(w, h) {
    const gdi::PixelView v = gdi::LockBitmap(bitmap());
    for (int y = 0; y < h; ++y)
      std::copy_n(pixels.data() + static_cast<size_t>(y) * w, w,
                  v.pixels + static_cast<size_t>(y) * v.stride_pixels);
    if (deferred) gdi::SetBitmapDeferred(bitmap(), true);
  }
  using Surface::Fill;
  void Fill(const gdi::RECT& r, COLORREF colour) {
    gdi::HBRUSH brush = gdi::CreateSolidBrush(colour);
    gdi::FillRect(dc(), &r, brush);
    gdi::DeleteObject(brush);
  }
  // Every word, top byte included.
  std::vector<std::uint32_t> Words() const {
    const gdi::PixelView v = gdi::LockBitmap(bitmap());
    std::vector<std::uint32_t> out;
    for (int y = 0; y < v.height; ++y)
      out.insert(out.end(), v.pixels + static_cast<size_t>(y) * v.stride_pixels,
                 v.pixels + static_cast<size_t>(y) * v.stride_pixels + v.width);
    return out;
  }
};

struct Case {
  int dw, dh;
  std::vector<std::uint32_t> background;
  bool deferred;
  std::vector<std::pair<gdi::RECT, COLORREF>> earlier;  // fills before the picture
  int pw, ph;
  bool mono;
  std::vector<std::uint32_t> picture;  // words; monochrome: 0 or not
  int x, y, w, h, xs, ys;
  OleColor mask;
  std::vector<std::pair<int, COLORREF>> sys;
  bool through_dc;  // PaintTransparentDC with the source's own colours
  COLORREF src_text, src_back;
};

Case RandomCase(Rng& r) {
  Case c;
  c.dw = r.In(1, 40);
  c.dh = r.In(1, 40);
  for (int i = 0; i < c.dw * c.dh; ++i) c.background.push_back(r.Word());
  c.deferred = r.Chance(50);
  for (int i = r.In(0, 3); i > 0; --i)
    c.earlier.push_back({{r.In(-5, c.dw), r.In(-5, c.dh), r.In(0, c.dw + 5), r.In(0, c.dh + 5)},
                         r.Colour()});
  c.pw = r.In(1, 24);
  c.ph = r.In(1, 24);
  c.mono = r.Chance(25);
  for (int i = 0; i < c.pw * c.ph; ++i) c.picture.push_back(c.mono ? r.In(0, 1) : r.Word());
  c.w = r.Chance(5) ? r.In(-2, 0) : r.In(1, 30);
  c.h = r.Chance(5) ? r.In(-2, 0) : r.In(1, 30);
  c.x = r.In(-20, c.dw + 5);
  c.y = r.In(-20, c.dh + 5);
  c.xs = r.Chance(70) ? 0 : r.In(-5, 25);
  c.ys = r.Chance(70) ? 0 : r.In(-5, 25);
  switch (r.In(0, 3)) {
    case 0: c.mask = OleSystemColor(r.In(0, gdi::kSystemColorCount + 3)); break;
    case 1: c.mask = (static_cast<OleColor>(r.In(1, 0x7F)) << 24) | r.Colour(); break;
    default: c.mask = r.Colour(); break;
  }
  for (int i = r.In(0, 4); i > 0; --i) c.sys.push_back({r.In(0, gdi::kSystemColorCount - 1), r.Colour()});
  c.through_dc = r.Chance(30);
  c.src_text = r.Colour();
  c.src_back = r.Colour();
  return c;
}

std::string Describe(const Case& c) {
  char text[256];
  std::snprintf(text, sizeof text,
                "dest %dx%d%s, picture %dx%d%s, at (%d,%d) %dx%d from (%d,%d), mask 0x%08X%s",
                c.dw, c.dh, c.deferred ? " deferred" : "", c.pw, c.ph, c.mono ? " mono" : "", c.x,
                c.y, c.w, c.h, c.xs, c.ys, static_cast<unsigned>(c.mask),
                c.through_dc ? ", from a DC" : "");
  return text;
}

// Paints the case with one painter; returns the destination's words and
// whether a keyed copy did it.
std::vector<std::uint32_t> Paint(const Case& c, PaintEffects& painter, bool* keyed) {
  gdi::ResetSysColors();
  for (auto [index, colour] : c.sys) gdi::SetSysColorValue(index, colour);
  Dest dest(c.dw, c.dh, c.background, c.deferred);
  for (const auto& [rect, colour] : c.earlier) dest.Fill(rect, colour);

  gdi::HBITMAP bitmap = 0;
  PictureRef picture;
  if (c.mono) {
    std::vector<std::uint8_t> bits(c.picture.begin(), c.picture.end());
    bitmap = gdi::CreateMonoBitmapFromBits(c.pw, c.ph, bits.data());
    picture = std::make_shared<render_test::FakePicture>(kPicTypeBitmap, bitmap);
  } else {
    picture = soft::MakeBitmapPicture(c.pw, c.ph, c.picture);
  }

  *keyed = false;
  gdi::SetTraceSink([&](const gdi::TraceCall& call) {
    if (std::string(call.name) == "KeyedCopy" && call.result) *keyed = true;
  });
  if (c.through_dc) {
    HDC src = gdi::CreateCompatibleDC(0);
    gdi::HGDIOBJ previous = gdi::SelectObject(src, picture->Handle());
    gdi::SetTextColor(src, c.src_text);
    gdi::SetBkColor(src, c.src_back);
    painter.PaintTransparentDC(dest.dc(), c.x, c.y, c.w, c.h, src, c.xs, c.ys, c.mask, 0);
    gdi::SelectObject(src, previous);
    gdi::DeleteDC(src);
  } else {
    painter.PaintTransparentStdPic(dest.dc(), c.x, c.y, c.w, c.h, picture, c.xs, c.ys, c.mask, 0);
  }
  gdi::SetTraceSink({});
  std::vector<std::uint32_t> words = dest.Words();
  picture = nullptr;
  if (bitmap) gdi::DeleteObject(bitmap);
  return words;
}

TEST(KeyedCopy, GivesWhatTheRasterOperationsGiveOnRandomCases) {
  PaintEffects keyed_painter(PaintEffects::Copy::Keyed);
  PaintEffects literal_painter(PaintEffects::Copy::Literal);
  Rng rng(20261221);
  int keyed_cases = 0;
  constexpr int kCases = 3000;
  for (int i = 0; i < kCases; ++i) {
    const Case c = RandomCase(rng);
    const size_t live = gdi::LiveObjectCount();
    bool keyed = false, literal_keyed = false;
    const std::vector<std::uint32_t> fast = Paint(c, keyed_painter, &keyed);
    const std::vector<std::uint32_t> reference = Paint(c, literal_painter, &literal_keyed);
    ASSERT_FALSE(literal_keyed) << "the literal painter never takes the keyed copy";
    ASSERT_EQ(fast, reference) << "case " << i << ": " << Describe(c);
    ASSERT_EQ(gdi::LiveObjectCount(), live) << Describe(c);
    // Every case with a size is one the keyed copy takes: a 32-bit
    // destination and a bitmap source that is not the destination.
    EXPECT_EQ(keyed, c.w > 0 && c.h > 0) << Describe(c);
    keyed_cases += keyed;
  }
  EXPECT_GT(keyed_cases, kCases * 8 / 10);
  gdi::ResetSysColors();
}

// Surfaces the keyed copy does not handle go to the raster operations, and
// the result is theirs.
TEST(KeyedCopy, LeavesOtherSurfacesToTheRasterOperations) {
  PaintEffects keyed_painter(PaintEffects::Copy::Keyed);
  PaintEffects literal_painter(PaintEffects::Copy::Literal);
  auto picture = soft::MakeBitmapPicture(2, 2, {0xFF00FF, 0x0000FF, 0x00FF00, 0xFF00FF});

  struct Target {
    const char* name;
    std::function<HDC(gdi::HBITMAP&)> make;
  };
  const std::vector<Target> targets = {
      {"a monochrome destination",
       [](gdi::HBITMAP& b) {
         const std::uint8_t bits[9] = {1, 0, 1, 0, 1, 0, 1, 0, 1};
         b = gdi::CreateMonoBitmapFromBits(3, 3, bits);
         HDC dc = gdi::CreateCompatibleDC(0);
         gdi::SelectObject(dc, b);
         return dc;
       }},
      {"a DC with no bitmap of its own", [](gdi::HBITMAP& b) {
         b = 0;
         return gdi::CreateCompatibleDC(0);
       }}};
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    std::vector<std::uint32_t> results[2];
    for (int which = 0; which < 2; ++which) {
      gdi::HBITMAP b = 0;
      HDC dc = t.make(b);
      bool keyed = false;
      gdi::SetTraceSink([&](const gdi::TraceCall& call) {
        if (std::string(call.name) == "KeyedCopy" && call.result) keyed = true;
      });
      (which == 0 ? keyed_painter : literal_painter)
          .PaintTransparentStdPic(dc, 0, 0, 2, 2, picture, 0, 0, 0xFF00FF, 0);
      gdi::SetTraceSink({});
      EXPECT_FALSE(keyed);
      const gdi::PixelView v = gdi::LockBitmap(static_cast<gdi::HBITMAP>(gdi::GetCurrentObject(dc, gdi::OBJ_BITMAP)));
      results[which].assign(v.pixels, v.pixels + static_cast<size_t>(v.width) * v.height);
      gdi::DeleteDC(dc);
      if (b) gdi::DeleteObject(b);
    }
    EXPECT_EQ(results[0], results[1]);
  }

  // A picture whose bitmap is selected elsewhere cannot be lent: both
  // painters read the temporary context's own bitmap then.
  HDC holder = gdi::CreateCompatibleDC(0);
  gdi::HGDIOBJ held = gdi::SelectObject(holder, picture->Handle());
  std::vector<std::uint32_t> results[2];
  for (int which = 0; which < 2; ++which) {
    Dest dest(3, 3, std::vector<std::uint32_t>(9, 0x0A0B0C), false);
    (which == 0 ? keyed_painter : literal_painter)
        .PaintTransparentStdPic(dest.dc(), 0, 0, 3, 3, picture, 0, 0, 0x000000, 0);
    results[which] = dest.Words();
  }
  EXPECT_EQ(results[0], results[1]);
  gdi::SelectObject(holder, held);
  gdi::DeleteDC(holder);
}

// The keyed form of a source rectangle is kept for the next copy of it; it
// must follow what the source holds when each copy is asked: pixels
// rewritten through a view held since before the first copy, a new mask
// colour, new source colours for a monochrome picture, another part of the
// picture. A copy recorded into a deferred destination keeps the pixels of
// its own time. Both painters run the same steps, each on its own
// destinations, and must leave the same words.
TEST(KeyedCopy, AKeptSourceFollowsItsPictureAndKeepsWhatWasRecorded) {
  struct Step {
    const char* what;
    std::function<void(gdi::PixelView&, gdi::PixelView&)> change;  // colour, mono
    OleColor mask;
    COLORREF mono_text, mono_back;
    int x, y, xs, ys;
  };
  const std::vector<Step> steps = {
      {"first", [](gdi::PixelView&, gdi::PixelView&) {}, 0xFF00FF, 0x000000, 0xFFFFFF, 0, 0, 0, 0},
      {"again, unchanged", [](gdi::PixelView&, gdi::PixelView&) {}, 0xFF00FF, 0x000000, 0xFFFFFF,
       5, 0, 0, 0},
      {"one pixel rewritten",
       [](gdi::PixelView& c, gdi::PixelView& m) {
         c.pixels[c.stride_pixels * 2 + 3] = 0x00FF00;
         m.pixels[m.stride_pixels * 1 + 1] = m.pixels[m.stride_pixels * 1 + 1] ? 0 : 0xFFFFFF;
       },
       0xFF00FF, 0x000000, 0xFFFFFF, 0, 7, 0, 0},
      {"a key-coloured pixel made opaque",
       [](gdi::PixelView& c, gdi::PixelView&) { c.pixels[0] = 0x0000FE; }, 0xFF00FF, 0x000000,
       0xFFFFFF, 7, 7, 0, 0},
      {"another mask colour", [](gdi::PixelView&, gdi::PixelView&) {}, 0x0000FF, 0x000000,
       0xFFFFFF, 2, 3, 0, 0},
      {"a system colour as mask", [](gdi::PixelView&, gdi::PixelView&) {},
       OleSystemColor(gdi::COLOR_WINDOW), 0x000000, 0xFFFFFF, 3, 2, 0, 0},
      {"other source colours", [](gdi::PixelView&, gdi::PixelView&) {}, 0xFF00FF, 0x0000FF,
       0xFF00FF, 1, 1, 0, 0},
      {"another part, read partly outside", [](gdi::PixelView&, gdi::PixelView&) {}, 0x000000,
       0x000000, 0xFFFFFF, 4, 4, 3, -2},
      {"every pixel rewritten",
       [](gdi::PixelView& c, gdi::PixelView& m) {
         for (int i = 0; i < c.stride_pixels * c.height; ++i) c.pixels[i] ^= 0x00FFFF;
         for (int i = 0; i < m.stride_pixels * m.height; ++i) m.pixels[i] = m.pixels[i] ? 0 : 0xFFFFFF;
       },
       0xFF00FF, 0x000000, 0xFFFFFF, 6, 1, 0, 0},
  };
  constexpr int kSide = 6;
  std::vector<std::uint32_t> colour_words, mono_bits;
  Rng rng(17);
  for (int i = 0; i < kSide * kSide; ++i) {
    colour_words.push_back(rng.Colour());
    mono_bits.push_back(static_cast<std::uint32_t>(rng.In(0, 1)));
  }
  std::vector<std::uint32_t> results[2][2];  // painter, deferred
  for (int which = 0; which < 2; ++which) {
    PaintEffects painter(which == 0 ? PaintEffects::Copy::Keyed : PaintEffects::Copy::Literal);
    auto colour = soft::MakeBitmapPicture(kSide, kSide, colour_words);
    std::vector<std::uint8_t> bits(mono_bits.begin(), mono_bits.end());
    const gdi::HBITMAP mono = gdi::CreateMonoBitmapFromBits(kSide, kSide, bits.data());
    gdi::PixelView colour_view = gdi::LockBitmap(colour->Handle());
    gdi::PixelView mono_view = gdi::LockBitmap(mono);
    for (int deferred = 0; deferred < 2; ++deferred) {
      Dest dest(32, 32, std::vector<std::uint32_t>(32 * 32, 0x0A0B0C), deferred != 0);
      for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(colour_view, mono_view);
        painter.PaintTransparentStdPic(dest.dc(), step.x, step.y, kSide, kSide, colour, step.xs,
                                       step.ys, step.mask, 0);
        HDC src = gdi::CreateCompatibleDC(0);
        gdi::HGDIOBJ previous = gdi::SelectObject(src, mono);
        gdi::SetTextColor(src, step.mono_text);
        gdi::SetBkColor(src, step.mono_back);
        painter.PaintTransparentDC(dest.dc(), step.x + 12, step.y + 12, kSide, kSide, src,
                                   step.xs, step.ys, step.mask, 0);
        gdi::SelectObject(src, previous);
        gdi::DeleteDC(src);
      }
      results[which][deferred] = dest.Words();
      // The steps' changes are undone for the next run.
      std::copy(colour_words.begin(), colour_words.end(), colour_view.pixels);
      for (int i = 0; i < kSide * kSide; ++i) mono_view.pixels[i] = mono_bits[i] ? 0xFFFFFF : 0;
    }
    gdi::DeleteObject(mono);
  }
  EXPECT_EQ(results[0][0], results[1][0]) << "painting at once";
  EXPECT_EQ(results[0][1], results[1][1]) << "deferred";
  EXPECT_EQ(results[0][0], results[0][1]) << "deferred against at once";
}

}  // namespace
}  // namespace bx
