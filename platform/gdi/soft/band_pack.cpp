// The packed form of a band of lines (band_pack.h).
//
// Layout: the width and the number of lines (4 bytes each, little-endian),
// then each line as tokens that together cover its width. A token is one
// byte, its high four bits the kind and its low four bits the count: 0 ... 14
// for 1 ... 15, 15 for 16 plus a count that follows in 7-bit groups, low
// group first, the top bit of each byte saying another follows.
//
//   kind 0 ... 12   a run of `count` pixels of the palette's colour `kind`
//   kNewColour      a run of the colour in the 4 bytes after the count; while
//                   the palette has fewer than kPalette colours it joins it
//   kLiteral        `count` pixels, 4 bytes each, after the count
//   kCopyLine       the whole line is the line `count` lines above
//
// The palette starts empty for each band and grows the same way on both
// sides, so it is never stored.
#include "platform/gdi/soft/band_pack.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bx::gdi::soft {

namespace {

constexpr int kPalette = 13;
constexpr std::uint8_t kNewColour = 13, kLiteral = 14, kCopyLine = 15;
constexpr std::size_t kHeader = 8;
// How far up a line is looked for in the lines packed before it.
constexpr int kLinesLookedBack = 2;

struct Palette {
  std::uint32_t colours[kPalette];
  int size = 0;
  int last = 0;  // the entry found last: runs alternate between few colours
  int Find(std::uint32_t v) {
    if (last < size && colours[last] == v) return last;
    for (int i = 0; i < size; ++i) {
      if (colours[i] == v) return last = i;
    }
    return -1;
  }
  void Add(std::uint32_t v) {
    if (size < kPalette) colours[size++] = v;
  }
};

std::uint32_t GetWord(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Writes tokens into a buffer large enough for them.
struct Writer {
  std::uint8_t* at;
  void Word(std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
    at[2] = static_cast<std::uint8_t>(v >> 16);
    at[3] = static_cast<std::uint8_t>(v >> 24);
    at += 4;
  }
  void Token(std::uint8_t kind, std::size_t count) {
    if (count <= 15) {
      *at++ = static_cast<std::uint8_t>(kind << 4 | (count - 1));
      return;
    }
    *at++ = static_cast<std::uint8_t>(kind << 4 | 15);
    std::size_t rest = count - 16;
    while (rest >= 0x80) {
      *at++ = static_cast<std::uint8_t>(rest | 0x80);
      rest >>= 7;
    }
    *at++ = static_cast<std::uint8_t>(rest);
  }
};

// The end of the run of `v` that reaches `x`: where a pixel first differs.
inline int RunEnd(const std::uint32_t* row, int x, int width, std::uint32_t v) {
#if defined(__SSE2__)
  const __m128i vv = _mm_set1_epi32(static_cast<int>(v));
  for (; x + 4 <= width; x += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, vv)));
    if (same != 15) return x + __builtin_ctz(static_cast<unsigned>(~same));
  }
#endif
  while (x < width && row[x] == v) ++x;
  return x;
}

}  // namespace

bool PackLines(const std::uint32_t* first, std::size_t stride, int width, int lines,
               std::size_t limit, std::vector<std::uint8_t>& out) {
  out.clear();
  width = std::max(width, 0);
  lines = std::max(lines, 0);
  // The tokens go into a buffer with room for the limit and for what one
  // more run or stretch of literal pixels adds past it; no line takes more
  // than 5 bytes a pixel and a token or two.
  static thread_local std::vector<std::uint8_t> buffer;
  static thread_local std::vector<std::uint32_t> literal;
  const std::size_t most = kHeader + static_cast<std::size_t>(lines) *
                                         (5 * static_cast<std::size_t>(width) + 16);
  const std::size_t room = std::min(limit, most) + 32 + 4 * static_cast<std::size_t>(width);
  if (buffer.size() < room) buffer.resize(room);
  if (literal.size() < static_cast<std::size_t>(width)) literal.resize(static_cast<std::size_t>(width));
  std::uint8_t* const base = buffer.data();
  Writer w{base};
  w.Word(static_cast<std::uint32_t>(width));
  w.Word(static_cast<std::uint32_t>(lines));
  const std::size_t line_bytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
  Palette palette;
  for (int y = 0; y < lines && width > 0; ++y) {
    const std::uint32_t* row = first + static_cast<std::size_t>(y) * stride;
    // A line like one just above is common: the empty lines of a row, the
    // lines of a striped picture.
    int same = 0;
    for (int above = 1; above <= kLinesLookedBack && above <= y && same == 0; ++above) {
      if (std::memcmp(row - static_cast<std::size_t>(above) * stride, row, line_bytes) == 0)
        same = above;
    }
    if (same > 0) {
      w.Token(kCopyLine, static_cast<std::size_t>(same));
      continue;
    }
    std::size_t literals = 0;  // single pixels waiting to be written together
    auto flush_literals = [&] {
      if (literals == 0) return;
      w.Token(kLiteral, literals);
      for (std::size_t i = 0; i < literals; ++i) w.Word(literal[i]);
      literals = 0;
    };
    for (int x = 0; x < width;) {
      const std::uint32_t v = row[x];
      const int end = RunEnd(row, x + 1, width, v);
      const std::size_t count = static_cast<std::size_t>(end - x);
      const int entry = palette.Find(v);
      if (entry >= 0) {
        flush_literals();
        w.Token(static_cast<std::uint8_t>(entry), count);
      } else if (count > 1 || palette.size < kPalette) {
        flush_literals();
        w.Token(kNewColour, count);
        w.Word(v);
        palette.Add(v);
      } else {
        literal[literals++] = v;  // a colour the full palette lacks
      }
      x = end;
      if (static_cast<std::size_t>(w.at - base) > limit) return false;
    }
    flush_literals();
    if (static_cast<std::size_t>(w.at - base) > limit) return false;
  }
  if (static_cast<std::size_t>(w.at - base) > limit) return false;
  out.assign(base, w.at);
  return true;
}

int PackedWidth(const std::vector<std::uint8_t>& packed) {
  return packed.size() >= kHeader ? static_cast<int>(GetWord(packed.data())) : 0;
}

void UnpackLines(const std::vector<std::uint8_t>& packed, std::uint32_t* first,
                 std::size_t stride, int width, int lines) {
  if (packed.size() < kHeader) return;
  const std::uint8_t* p = packed.data() + kHeader;
  const std::uint8_t* const end = packed.data() + packed.size();
  const int packed_width = static_cast<int>(GetWord(packed.data()));
  lines = std::min(lines, static_cast<int>(GetWord(packed.data() + 4)));
  const int shown = std::clamp(width, 0, packed_width);
  Palette palette;
  for (int y = 0; y < lines && p < end; ++y) {
    std::uint32_t* row = first + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < packed_width && p < end;) {
      const std::uint8_t token = *p++;
      const int kind = token >> 4;
      std::size_t count = (token & 15u) + 1;
      if (count == 16) {
        std::size_t rest = 0;
        for (int shift = 0; p < end && shift < 64; shift += 7) {
          const std::uint8_t b = *p++;
          rest |= static_cast<std::size_t>(b & 0x7F) << shift;
          if (!(b & 0x80)) break;
        }
        count = 16 + rest;
      }
      const std::size_t left = static_cast<std::size_t>(packed_width - x);
      if (count > left) return;  // not a packing of ours
      std::uint32_t v;
      if (kind < palette.size) {
        v = palette.colours[kind];
      } else if (kind == kNewColour) {
        if (end - p < 4) return;
        v = GetWord(p);
        p += 4;
        palette.Add(v);
      } else if (kind == kCopyLine) {
        if (count <= static_cast<std::size_t>(y))
          std::memcpy(row, row - count * stride, static_cast<std::size_t>(shown) * sizeof(std::uint32_t));
        break;
      } else if (kind == kLiteral) {
        if (static_cast<std::size_t>(end - p) < count * 4) return;
        const int to = std::min(x + static_cast<int>(count), shown);
        for (int i = x; i < to; ++i) row[i] = GetWord(p + static_cast<std::size_t>(i - x) * 4);
        p += count * 4;
        x += static_cast<int>(count);
        continue;
      } else {
        return;  // not a packing of ours
      }
      // A short run is written eight pixels at a time: what it writes past
      // its end, the tokens after it write again.
      const int to = std::min(x + static_cast<int>(count), shown);
      if (x + 8 <= shown) {
        for (int i = 0; i < 8; ++i) row[x + i] = v;
        if (to > x + 8) std::fill(row + x + 8, row + to, v);
      } else if (x < to) {
        std::fill(row + x, row + to, v);
      }
      x += static_cast<int>(count);
    }
  }
}

}  // namespace bx::gdi::soft
