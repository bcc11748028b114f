// The packed form of a deferred bitmap's bands: whatever the lines hold,
// unpacking gives back exactly the pixels packed, writes nothing past the
// width and lines it is given or was packed at, and a band that would pack
// badly is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "platform/gdi/soft/band_pack.h"

namespace bx::gdi::soft {
namespace {

constexpr std::uint32_t kUntouched = 0xA5A5A5A5;

struct Lines {
  int width, lines;
  std::size_t stride;
  std::vector<std::uint32_t> words;
  Lines(int w, int h, std::size_t s) : width(w), lines(h), stride(s), words(s * h, kUntouched) {}
  std::uint32_t& at(int x, int y) { return words[static_cast<std::size_t>(y) * stride + x]; }
};

using Pattern = std::function<std::uint32_t(int x, int y)>;

struct Case {
  const char* name;
  int width, lines;
  Pattern pixel;
};

std::uint32_t Mix(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  return v ^ (v >> 16);
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"one colour", 183, 32, [](int, int) { return 0x00FFFFFFu; }},
      {"every pixel different", 183, 32,
       [](int x, int y) { return Mix(static_cast<std::uint32_t>(y * 1000 + x)); }},
      {"alternating pixels", 183, 32, [](int x, int) { return x % 2 ? 0x000000u : 0xFFFFFFu; }},
      {"checkerboard", 64, 32, [](int x, int y) { return (x + y) % 2 ? 0x336699u : 0xCC9933u; }},
      {"alternating lines", 90, 32, [](int, int y) { return y % 2 ? 0x123456u : 0x654321u; }},
      {"lines repeating every third", 90, 32,
       [](int x, int y) { return Mix(static_cast<std::uint32_t>((y % 3) * 1000 + x)); }},
      {"alpha and extreme words", 50, 7,
       [](int x, int y) {
         static const std::uint32_t words[] = {0, 0xFFFFFFFFu, 0xFF000000u, 0x80FF00FFu};
         return words[(x / 3 + y) % 4];
       }},
      // More colours than the palette holds, in runs and as single pixels
      // between runs of the palette's colours.
      {"twenty colours in runs", 200, 20,
       [](int x, int y) { return 0x010101u * static_cast<std::uint32_t>((x / 3 + y) % 20); }},
      {"single pixels of new colours between runs", 200, 20,
       [](int x, int y) {
         if (x % 5 == 2) return Mix(static_cast<std::uint32_t>(y * 7919 + x));
         return 0x111111u * static_cast<std::uint32_t>((x / 5) % 13);
       }},
      // Runs whose counts take one, two and three bytes after the token.
      {"long runs", 40000, 3,
       [](int x, int y) {
         if (y == 0) return x < 17 ? 1u : x < 200 ? 2u : x < 20000 ? 3u : 4u;
         return x % 20001 == 0 ? 5u : 6u;
       }},
      {"one pixel wide", 1, 32, [](int, int y) { return static_cast<std::uint32_t>(y / 4); }},
      {"text-like rows", 183, 32,
       [](int x, int y) {
         const int line = y % 18;
         if (x >= 2 && x < 18 && line >= 1 && line < 17) return (x + y) % 2 ? 0x336699u : 0xCC9933u;
         if (x >= 22 && x < 80 && line >= 4 && line < 13 && Mix(static_cast<std::uint32_t>(y * 97 + x)) % 3 == 0)
           return 0x000000u;
         return y % 90 < 18 ? 0x800000u : 0xFFFFFFu;
       }},
  };
  return cases;
}

Lines Make(const Case& c, std::size_t stride) {
  Lines l(c.width, c.lines, stride);
  for (int y = 0; y < c.lines; ++y)
    for (int x = 0; x < c.width; ++x) l.at(x, y) = c.pixel(x, y);
  return l;
}

TEST(BandPacking, GivesBackExactlyThePixelsPackedWhateverTheyHold) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::size_t stride = static_cast<std::size_t>(c.width) + 7;
    const Lines source = Make(c, stride);
    std::vector<std::uint8_t> packed;
    ASSERT_TRUE(PackLines(source.words.data(), stride, c.width, c.lines, SIZE_MAX, packed));
    EXPECT_EQ(PackedWidth(packed), c.width);
    Lines back(c.width, c.lines, stride);
    UnpackLines(packed, back.words.data(), stride, c.width, c.lines);
    // The same words, and those past the width left as they were.
    EXPECT_EQ(back.words, source.words);
  }
}

// Between packing and unpacking the bitmap may have narrowed or widened:
// only the words both widths share are written, only the lines both hold.
TEST(BandPacking, UnpacksIntoOtherWidthsAndFewerLinesWritingOnlyWhatBothShare) {
  for (const Case& c : Cases()) {
    if (c.width < 4 || c.width > 1000) continue;
    SCOPED_TRACE(c.name);
    const std::size_t stride = static_cast<std::size_t>(c.width) + 40;
    const Lines source = Make(c, stride);
    std::vector<std::uint8_t> packed;
    ASSERT_TRUE(PackLines(source.words.data(), stride, c.width, c.lines, SIZE_MAX, packed));
    for (int width : {c.width / 2, c.width - 1, c.width + 1, c.width + 33}) {
      for (int lines : {c.lines, c.lines - 1, 1}) {
        Lines back(width, lines, stride);
        UnpackLines(packed, back.words.data(), stride, width, lines);
        const int shared = std::min(width, c.width);
        for (int y = 0; y < lines; ++y) {
          for (int x = 0; x < static_cast<int>(stride); ++x) {
            const std::uint32_t want = x < shared ? source.words[y * stride + x] : kUntouched;
            ASSERT_EQ(back.at(x, y), want) << "width " << width << " lines " << lines << " at "
                                           << x << "," << y;
          }
        }
      }
    }
    // More lines than were packed: the lines past them are not touched.
    Lines more(c.width, c.lines + 2, stride);
    UnpackLines(packed, more.words.data(), stride, c.width, c.lines + 2);
    for (int x = 0; x < c.width; ++x) EXPECT_EQ(more.at(x, c.lines), kUntouched);
  }
}

// Random bands from random palettes, runs and repeated lines, at random
// strides.
TEST(BandPacking, RandomBandsGiveBackTheirPixels) {
  std::mt19937 rng(17);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 300; ++round) {
    const int width = pick(1, 300), lines = pick(1, 40);
    const std::size_t stride = static_cast<std::size_t>(width + pick(0, 5));
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(pick(1, 30)));
    for (std::uint32_t& c : colours) c = static_cast<std::uint32_t>(rng());
    Lines source(width, lines, stride);
    for (int y = 0; y < lines; ++y) {
      if (y > 0 && pick(0, 3) == 0) {  // a line repeated from a few lines up
        const int from = std::max(0, y - pick(1, 4));
        for (int x = 0; x < width; ++x) source.at(x, y) = source.at(x, from);
        continue;
      }
      for (int x = 0; x < width;) {
        const int run = pick(0, 2) ? pick(1, 3) : pick(1, 200);
        const std::uint32_t v = colours[static_cast<std::size_t>(pick(0, static_cast<int>(colours.size()) - 1))];
        for (int i = 0; i < run && x < width; ++i) source.at(x++, y) = v;
      }
    }
    std::vector<std::uint8_t> packed;
    ASSERT_TRUE(PackLines(source.words.data(), stride, width, lines, SIZE_MAX, packed));
    Lines back(width, lines, stride);
    UnpackLines(packed, back.words.data(), stride, width, lines);
    ASSERT_EQ(back.words, source.words) << "round " << round;
  }
}

TEST(BandPacking, RefusesABandThatWouldTakeMoreThanTheLimit) {
  const Case& noise = Cases()[1];
  const Lines source = Make(noise, 183);
  const std::size_t half = 183 * 32 * 4 / 2;
  std::vector<std::uint8_t> packed;
  EXPECT_FALSE(PackLines(source.words.data(), 183, 183, 32, half, packed));
  const Lines plain = Make(Cases()[0], 183);
  EXPECT_TRUE(PackLines(plain.words.data(), 183, 183, 32, half, packed));
  EXPECT_LE(packed.size(), half);
}

}  // namespace
}  // namespace bx::gdi::soft
