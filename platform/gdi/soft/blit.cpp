// Raster operations, fills, pixels and icons of the software drawing services.
//
// BitBlt works in three steps: a plan (clipping to both bitmaps, the colour
// conversion between a colour and a monochrome surface, the pattern colour),
// then one span function per row, chosen once per call from a table of all
// 256 ternary operations generated at compile time. ReferenceBitBlt runs the
// same plan one pixel at a time through the operation's truth table, so that
// tests can check the fast path against it.
//
// The conversions follow Windows:
// - colour into monochrome: a source pixel equal to the SOURCE DC's
//   background colour becomes 1 (white), every other pixel 0 (black);
// - monochrome into colour: 1 becomes the DESTINATION DC's background
//   colour, 0 its text colour;
// - a solid brush on a monochrome surface is white when the colour's
//   luminance (0.30 R + 0.59 G + 0.11 B) is at least 128, black otherwise
//   (Windows dithers there; a mask needs a clean answer).
// The raster operations act on the 24 colour bits; they write alpha as 0.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/gdi/soft/soft_state.h"

namespace bx::gdi {
namespace soft {
namespace {

using SpanFn = void (*)(std::uint32_t* d, const std::uint32_t* s, std::uint32_t p, int n);

// Where a recorded w x h copy to (dx, dy) meets the lines top ... bottom - 1
// of `b`: lines first ... end - 1, the first `cols` columns of each (none
// when cols is 0 or less).
struct CopyLines {
  long long first, end;
  int cols;
};
CopyLines LinesOfCopy(const BitmapObj& b, int dx, int dy, int w, int h, long long top,
                      long long bottom) {
  return {std::max<long long>(dy, top),
          std::min<long long>({static_cast<long long>(dy) + h, bottom, static_cast<long long>(b.height)}),
          std::min(w, b.width - dx)};
}

// The ternary operation with truth table R over whole words: bit i of R is
// the result for pattern bit (i >> 2), source bit ((i >> 1) & 1) and
// destination bit (i & 1).
template <unsigned R>
inline std::uint32_t Rop3(std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  std::uint32_t r = 0;
  if constexpr ((R & 0x01) != 0) r |= ~p & ~s & ~d;
  if constexpr ((R & 0x02) != 0) r |= ~p & ~s & d;
  if constexpr ((R & 0x04) != 0) r |= ~p & s & ~d;
  if constexpr ((R & 0x08) != 0) r |= ~p & s & d;
  if constexpr ((R & 0x10) != 0) r |= p & ~s & ~d;
  if constexpr ((R & 0x20) != 0) r |= p & ~s & d;
  if constexpr ((R & 0x40) != 0) r |= p & s & ~d;
  if constexpr ((R & 0x80) != 0) r |= p & s & d;
  return r;
}

template <unsigned R>
void Span(std::uint32_t* d, const std::uint32_t* s, std::uint32_t p, int n) {
  for (int i = 0; i < n; ++i) d[i] = Rop3<R>(p, s[i], d[i]) & kColorMask;
}

// The operations the painter and the fills use most, written out.
void SpanSrcCopy(std::uint32_t* d, const std::uint32_t* s, std::uint32_t, int n) {
  for (int i = 0; i < n; ++i) d[i] = s[i] & kColorMask;
}
void SpanSrcAnd(std::uint32_t* d, const std::uint32_t* s, std::uint32_t, int n) {
  for (int i = 0; i < n; ++i) d[i] &= s[i] & kColorMask;
}
void SpanSrcPaint(std::uint32_t* d, const std::uint32_t* s, std::uint32_t, int n) {
  for (int i = 0; i < n; ++i) d[i] = (d[i] | s[i]) & kColorMask;
}
void SpanDSna(std::uint32_t* d, const std::uint32_t* s, std::uint32_t, int n) {
  for (int i = 0; i < n; ++i) d[i] = d[i] & ~s[i] & kColorMask;
}
void SpanPatCopy(std::uint32_t* d, const std::uint32_t*, std::uint32_t p, int n) {
  std::fill(d, d + n, p & kColorMask);
}

template <std::size_t... I>
constexpr std::array<SpanFn, 256> MakeSpanTable(std::index_sequence<I...>) {
  return {&Span<static_cast<unsigned>(I)>...};
}

std::array<SpanFn, 256> BuildSpanTable() {
  auto table = MakeSpanTable(std::make_index_sequence<256>{});
  table[0xCC] = SpanSrcCopy;
  table[0x88] = SpanSrcAnd;
  table[0xEE] = SpanSrcPaint;
  table[0x22] = SpanDSna;
  table[0xF0] = SpanPatCopy;
  return table;
}

const std::array<SpanFn, 256>& SpanTable() {
  static const std::array<SpanFn, 256> table = BuildSpanTable();
  return table;
}

bool UsesSource(std::uint8_t rop) { return (((rop >> 2) ^ rop) & 0x33) != 0; }

enum class Conversion { None, ColorToMono, MonoToColor };

struct BlitPlan {
  BitmapObj* dst = nullptr;
  int dx = 0, dy = 0, w = 0, h = 0;
  BitmapObj* src = nullptr;  // null when the operation ignores the source
  int sx = 0, sy = 0;
  Conversion conversion = Conversion::None;
  std::uint32_t src_bk = 0;              // colour into monochrome
  std::uint32_t one = 0, zero = 0;       // monochrome into colour
  std::uint32_t pattern = 0;
  std::uint8_t rop = 0;
  std::vector<std::uint32_t> snapshot;   // the source rectangle when src == dst
};

// Fills `plan`; false when an argument is bad. An empty plan (w or h 0)
// is a success that draws nothing.
bool MakePlan(HDC dest, int x, int y, int width, int height, HDC src_dc, int x_src, int y_src,
              DWORD rop, BlitPlan& plan) {
  DCObj* d = FindDC(dest);
  if (!d) return false;
  BitmapObj* dst = DCBitmapDeferred(*d);
  if (!dst) return false;
  plan.dst = dst;
  plan.rop = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
  COLORREF brush = 0;
  plan.pattern = BrushColor(d->brush, &brush) ? ForSurface(brush, dst->bpp) : 0;

  DCObj* s = nullptr;
  if (UsesSource(plan.rop)) {
    s = FindDC(src_dc);
    if (!s) return false;
    plan.src = DCBitmapDeferred(*s);
    if (!plan.src) return false;
  }

  long long lx = x, ly = y, lw = width, lh = height, lsx = x_src, lsy = y_src;
  if (lw <= 0 || lh <= 0) return true;
  auto clip = [](long long& pos, long long& other, long long& len, long long low,
                 long long limit) {
    if (pos < low) {
      other -= pos - low;
      len += pos - low;
      pos = low;
    }
    if (pos + len > limit) len = limit - pos;
  };
  const RECT to = ClipFor(*d, *dst, RECT{0, 0, dst->width, dst->height});
  clip(lx, lsx, lw, to.left, to.right);
  clip(ly, lsy, lh, to.top, to.bottom);
  if (plan.src) {
    clip(lsx, lx, lw, 0, plan.src->width);
    clip(lsy, ly, lh, 0, plan.src->height);
  }
  if (lw <= 0 || lh <= 0) return true;
  plan.dx = static_cast<int>(lx);
  plan.dy = static_cast<int>(ly);
  plan.w = static_cast<int>(lw);
  plan.h = static_cast<int>(lh);
  plan.sx = static_cast<int>(lsx);
  plan.sy = static_cast<int>(lsy);

  if (plan.src && IsDeferred(*plan.src)) {
    // Reading a deferred bitmap: only the lines read are brought up to date,
    // and not even those when the latest paint there is one solid fill.
    std::uint32_t solid = 0;
    const RECT read{plan.sx, plan.sy, plan.sx + plan.w, plan.sy + plan.h};
    if (plan.src == dst) {
      FlushDeferredRows(*dst, plan.sy, plan.sy + plan.h);
      FlushDeferredForWriting(*dst, plan.dy, plan.dy + plan.h);  // written straight away
    } else if (DeferredSolid(*plan.src, read, &solid)) {
      // Read as that colour, leaving the lines as they are.
      plan.snapshot.assign(static_cast<size_t>(plan.w) * plan.h, solid);
    } else {
      FlushDeferredRows(*plan.src, plan.sy, plan.sy + plan.h);
    }
  }
  if (plan.src) {
    if (plan.src->bpp == 32 && dst->bpp == 1) {
      plan.conversion = Conversion::ColorToMono;
      plan.src_bk = s->bk_color & kColorMask;
    } else if (plan.src->bpp == 1 && dst->bpp == 32) {
      plan.conversion = Conversion::MonoToColor;
      plan.one = d->bk_color & kColorMask;
      plan.zero = d->text_color & kColorMask;
    }
    if (plan.src == dst) {
      // Source and destination overlap: read the source as it was.
      plan.snapshot.resize(static_cast<size_t>(plan.w) * plan.h);
      for (int row = 0; row < plan.h; ++row)
        std::memcpy(plan.snapshot.data() + static_cast<size_t>(row) * plan.w,
                    dst->row(plan.sy + row) + plan.sx, sizeof(std::uint32_t) * plan.w);
    }
  }
  return true;
}

std::uint32_t ConvertPixel(const BlitPlan& plan, std::uint32_t s) {
  switch (plan.conversion) {
    case Conversion::ColorToMono: return (s & kColorMask) == plan.src_bk ? kMonoWhite : 0;
    case Conversion::MonoToColor: return s ? plan.one : plan.zero;
    case Conversion::None: break;
  }
  return s;
}

// Row `row` of the plan's source, converted to the destination's depth.
const std::uint32_t* SourceRow(const BlitPlan& plan, int row, std::vector<std::uint32_t>& buffer) {
  const std::uint32_t* raw = plan.snapshot.empty()
                                 ? plan.src->row(plan.sy + row) + plan.sx
                                 : plan.snapshot.data() + static_cast<size_t>(row) * plan.w;
  switch (plan.conversion) {
    case Conversion::None: return raw;
    case Conversion::ColorToMono:
      for (int i = 0; i < plan.w; ++i)
        buffer[i] = (raw[i] & kColorMask) == plan.src_bk ? kMonoWhite : 0;
      return buffer.data();
    case Conversion::MonoToColor:
      for (int i = 0; i < plan.w; ++i) buffer[i] = raw[i] ? plan.one : plan.zero;
      return buffer.data();
  }
  return raw;
}

void RunPlan(const BlitPlan& plan) {
  if (plan.w <= 0 || plan.h <= 0) return;
  SpanFn span = SpanTable()[plan.rop];
  std::vector<std::uint32_t> buffer(static_cast<size_t>(plan.w), 0);
  for (int row = 0; row < plan.h; ++row) {
    const std::uint32_t* s = plan.src ? SourceRow(plan, row, buffer) : buffer.data();
    span(plan.dst->row(plan.dy + row) + plan.dx, s, plan.pattern, plan.w);
  }
}

bool UsesDest(std::uint8_t rop) { return (((rop >> 1) ^ rop) & 0x55) != 0; }

// The source copies of recorded blits. Rows that show the same picture on
// the same background blit the same pixels, so a copy equal to one of the
// last few is shared instead of kept again.
std::shared_ptr<const std::vector<std::uint32_t>> SharedSource(std::vector<std::uint32_t> pixels) {
  static std::weak_ptr<const std::vector<std::uint32_t>> recent[4];
  static size_t next = 0;
  for (auto& weak : recent) {
    if (auto kept = weak.lock(); kept && *kept == pixels) return kept;
  }
  auto made = std::make_shared<const std::vector<std::uint32_t>>(std::move(pixels));
  recent[next++ % std::size(recent)] = made;
  return made;
}

// Runs a plan, or records it when its destination is a deferred bitmap: the
// source rectangle is copied as it is now (converted to the destination's
// depth), and the raster operation is applied when the lines are replayed.
void ExecutePlan(const BlitPlan& plan) {
  if (plan.w <= 0 || plan.h <= 0) return;
  BitmapObj& dst = *plan.dst;
  if (!IsDeferred(dst) || plan.src == plan.dst) {
    RunPlan(plan);
    return;
  }
  const RECT extent{plan.dx, plan.dy, plan.dx + plan.w, plan.dy + plan.h};
  if (!plan.src && !UsesDest(plan.rop)) {
    RecordFill(dst, extent, ReferenceRop3(plan.rop, plan.pattern, 0, 0) & kColorMask);
    return;
  }
  std::shared_ptr<const std::vector<std::uint32_t>> source;
  if (plan.src) {
    std::vector<std::uint32_t> copy(static_cast<size_t>(plan.w) * plan.h);
    std::vector<std::uint32_t> buffer(static_cast<size_t>(plan.w), 0);
    for (int row = 0; row < plan.h; ++row) {
      const std::uint32_t* s = SourceRow(plan, row, buffer);
      std::copy_n(s, plan.w, copy.data() + static_cast<size_t>(row) * plan.w);
    }
    source = SharedSource(std::move(copy));
  }
  const int dx = plan.dx, dy = plan.dy, w = plan.w, h = plan.h;
  const std::uint32_t pattern = plan.pattern;
  const std::uint8_t rop = plan.rop;
  RecordPaint(dst, extent, !UsesDest(rop),
              [source = std::move(source), dx, dy, w, h, pattern, rop](
                  BitmapObj& b, long long top, long long bottom) {
                SpanFn span = SpanTable()[rop];
                const std::vector<std::uint32_t> zeros(source ? 0 : w, 0);
                const auto [first, end, cols] = LinesOfCopy(b, dx, dy, w, h, top, bottom);
                if (cols <= 0) return;
                for (long long y = first; y < end; ++y) {
                  const size_t row = static_cast<size_t>(y - dy);
                  const std::uint32_t* s =
                      source ? source->data() + row * static_cast<size_t>(w) : zeros.data();
                  span(b.row(static_cast<int>(y)) + dx, s, pattern, cols);
                }
              });
}

void RunPlanReference(const BlitPlan& plan) {
  for (int row = 0; row < plan.h; ++row) {
    for (int col = 0; col < plan.w; ++col) {
      std::uint32_t s = 0;
      if (plan.src) {
        s = plan.snapshot.empty()
                ? plan.src->row(plan.sy + row)[plan.sx + col]
                : plan.snapshot[static_cast<size_t>(row) * plan.w + col];
        s = ConvertPixel(plan, s);
      }
      std::uint32_t& d = plan.dst->row(plan.dy + row)[plan.dx + col];
      d = ReferenceRop3(plan.rop, plan.pattern, s, d) & kColorMask;
    }
  }
}

// Fills the rectangle [left, right) x [top, bottom) of a bitmap, clipped.
void FillBitmap(BitmapObj& b, long long left, long long top, long long right, long long bottom,
                std::uint32_t value) {
  left = std::max(left, 0LL);
  top = std::max(top, 0LL);
  right = std::min(right, static_cast<long long>(b.width));
  bottom = std::min(bottom, static_cast<long long>(b.height));
  if (left >= right || top >= bottom) return;
  for (long long y = top; y < bottom; ++y) {
    std::uint32_t* r = b.row(static_cast<int>(y));
    FillWords(r + left, static_cast<size_t>(right - left), value);
  }
}

std::uint32_t Blend(std::uint32_t src, std::uint32_t dst, std::uint32_t alpha) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    std::uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
  }
  return out;
}

std::vector<std::uint32_t> MonoCopy(const BitmapObj& b, int height) {
  // A mask as 0 / white words, from either kind of bitmap: on a colour mask
  // white counts as 1, as a colour-to-monochrome copy on a new DC would.
  std::vector<std::uint32_t> out(static_cast<size_t>(b.width) * height);
  for (size_t i = 0; i < out.size(); ++i) {
    std::uint32_t p = b.row(static_cast<int>(i / b.width))[i % b.width];
    out[i] = (b.bpp == 1 ? p != 0 : (p & kColorMask) == kColorMask) ? kMonoWhite : 0;
  }
  return out;
}

}  // namespace
}  // namespace soft

using namespace soft;

std::uint32_t ReferenceRop3(std::uint8_t rop_index, std::uint32_t pattern, std::uint32_t source,
                            std::uint32_t dest) {
  std::uint32_t r = 0;
  for (int bit = 0; bit < 32; ++bit) {
    unsigned i = (((pattern >> bit) & 1u) << 2) | (((source >> bit) & 1u) << 1) |
                 ((dest >> bit) & 1u);
    r |= static_cast<std::uint32_t>((rop_index >> i) & 1u) << bit;
  }
  return r;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int x_src, int y_src,
            DWORD rop) {
  BlitPlan plan;
  BOOL ok = MakePlan(dest, x, y, width, height, src, x_src, y_src, rop, plan) ? 1 : 0;
  if (ok) ExecutePlan(plan);
  Trace("BitBlt", dest, src, rop, static_cast<std::uint32_t>(ok));
  return ok;
}

// The keyed copy handles a 32-bit destination and a source of either depth
// that is another bitmap and has no paints waiting, for any rectangle the
// working bitmaps of the raster-operation form could be made for. The
// source pixels are taken now, each as the colour the copy puts or as
// kKeepDest; a deferred destination records them and applies them in turn.
//
// Rows show the same few pictures over and over, so the keyed form of a
// source rectangle is kept for the next copy of it: an entry is reused only
// when the source's words in the rectangle are still the ones it was made
// from (compared word for word: a picture's pixels may be rewritten through
// a view at any time), with the same key and, for a monochrome source, the
// same source colours.
namespace soft {
namespace {

constexpr std::uint32_t kKeepDest = 0xFF000000u;  // no colour has a top byte

void ApplyKeyed(BitmapObj& b, const std::uint32_t* keyed, int dx, int dy, int w, int h,
                long long top, long long bottom) {
  const auto [first, end, cols] = LinesOfCopy(b, dx, dy, w, h, top, bottom);
  if (cols <= 0) return;
  for (long long y = first; y < end; ++y) {
    const std::uint32_t* k = keyed + static_cast<size_t>(y - dy) * static_cast<size_t>(w);
    std::uint32_t* d = b.row(static_cast<int>(y)) + dx;
    for (int i = 0; i < cols; ++i) d[i] = k[i] == kKeepDest ? d[i] & kColorMask : k[i];
  }
}

// The keyed form of one source rectangle, and what it was made from.
struct KeyedSource {
  Handle bitmap = 0;
  int bpp = 0, width = 0, height = 0;  // the source bitmap's
  long long base_x = 0, base_y = 0;    // the rectangle's top-left in the source
  int w = 0, h = 0;
  std::uint32_t key = 0, one = 0, zero = 0;
  std::vector<std::uint32_t> raw;      // the source words read, row by row
  std::vector<std::uint32_t> keyed;    // w * h: the colour put, or kKeepDest
  bool keeps = false;                  // some pixel keeps the destination's
};

// The columns lo ... hi - 1 of row `row` of the rectangle read the source
// (none when the row lies outside it); `line` is that source row.
struct SourceSpan {
  const std::uint32_t* line = nullptr;
  int lo = 0, hi = 0;
};

SourceSpan SpanOf(const BitmapObj& sb, long long base_x, long long base_y, int w, int row) {
  SourceSpan span;
  const long long sy = base_y + row;
  if (sy < 0 || sy >= sb.height) {
    span.lo = span.hi = w;
    return span;
  }
  span.line = sb.row(static_cast<int>(sy));
  span.lo = static_cast<int>(std::clamp<long long>(-base_x, 0, w));
  span.hi = static_cast<int>(std::clamp<long long>(sb.width - base_x, span.lo, w));
  return span;
}

bool SameWords(const KeyedSource& e, const BitmapObj& sb) {
  // Whole rows of a bitmap without spare words lie one after the other.
  if (e.base_x == 0 && e.w == sb.width && sb.stride == sb.width && e.base_y >= 0 &&
      e.base_y + e.h <= sb.height)
    return std::memcmp(e.raw.data(), sb.row(static_cast<int>(e.base_y)),
                       sizeof(std::uint32_t) * e.raw.size()) == 0;
  const std::uint32_t* kept = e.raw.data();
  for (int row = 0; row < e.h; ++row) {
    const SourceSpan span = SpanOf(sb, e.base_x, e.base_y, e.w, row);
    const int n = span.hi - span.lo;
    if (n <= 0) continue;
    if (std::memcmp(kept, span.line + (e.base_x + span.lo), sizeof(std::uint32_t) * n) != 0)
      return false;
    kept += n;
  }
  return true;
}

void MakeKeyed(KeyedSource& e, const BitmapObj& sb) {
  e.raw.clear();
  e.keyed.resize(static_cast<size_t>(e.w) * e.h);
  e.keeps = false;
  const std::uint32_t k = e.key;
  const std::uint32_t outside = k == 0 ? kKeepDest : 0;
  for (int row = 0; row < e.h; ++row) {
    const SourceSpan span = SpanOf(sb, e.base_x, e.base_y, e.w, row);
    const int lo = span.lo, hi = span.hi;
    std::uint32_t* out = e.keyed.data() + static_cast<size_t>(row) * e.w;
    // The other columns take 0, as a pixel outside the source.
    if ((lo > 0 || hi < e.w) && k == 0) e.keeps = true;
    std::fill(out, out + lo, outside);
    std::fill(out + hi, out + e.w, outside);
    if (lo >= hi) continue;
    const std::uint32_t* line = span.line;
    const long long base = e.base_x;
    e.raw.insert(e.raw.end(), line + (base + lo), line + (base + hi));
    if (sb.bpp == 1) {
      for (int col = lo; col < hi; ++col) {
        const std::uint32_t p = line[base + col] ? e.one : e.zero;
        e.keeps |= p == k;
        out[col] = p == k ? kKeepDest : p;
      }
    } else {
      for (int col = lo; col < hi; ++col) {
        const std::uint32_t p = line[base + col] & kColorMask;
        e.keeps |= p == k;
        out[col] = p == k ? kKeepDest : p;
      }
    }
  }
}

// The keyed form of the rectangle, from the entries kept or made now. The
// pixels handed out are never changed: an entry that no longer matches its
// source gets a new one.
std::shared_ptr<const KeyedSource> KeyedFor(Handle bitmap, const BitmapObj& sb, long long base_x,
                                            long long base_y, int w, int h, std::uint32_t key,
                                            std::uint32_t one, std::uint32_t zero) {
  static std::shared_ptr<KeyedSource> recent[8];
  static size_t next = 0;
  if (sb.bpp != 1) one = zero = 0;
  for (auto& e : recent) {
    if (e && e->bitmap == bitmap && e->base_x == base_x && e->base_y == base_y && e->w == w &&
        e->h == h && e->key == key && e->one == one && e->zero == zero && e->bpp == sb.bpp &&
        e->width == sb.width && e->height == sb.height && SameWords(*e, sb))
      return e;
  }
  auto made = std::make_shared<KeyedSource>();
  made->bitmap = bitmap;
  made->bpp = sb.bpp;
  made->width = sb.width;
  made->height = sb.height;
  made->base_x = base_x;
  made->base_y = base_y;
  made->w = w;
  made->h = h;
  made->key = key;
  made->one = one;
  made->zero = zero;
  MakeKeyed(*made, sb);
  // Only small rectangles (the rows' pictures) are kept, so that a large
  // picture's copies do not outlive the paints that use them.
  constexpr long long kKeptPixels = 128 * 128;
  if (static_cast<long long>(w) * h <= kKeptPixels) recent[next++ % std::size(recent)] = made;
  return made;
}

// A recorded keyed copy: the keyed pixels shared with the cache, and where
// they go.
class KeyedPaint final : public PooledPainter {
 public:
  static KeyedPaint* Make(std::shared_ptr<const KeyedSource> source, int dx, int dy) {
    KeyedPaint* p = Pool().Take();
    p->source_ = std::move(source);
    p->dx_ = dx;
    p->dy_ = dy;
    return p;
  }
  void Paint(BitmapObj& b, long long top, long long bottom) const override {
    ApplyKeyed(b, source_->keyed.data(), dx_, dy_, source_->w, source_->h, top, bottom);
  }
  void Release() override {
    source_.reset();
    Pool().Give(this);
  }

 private:
  static PainterPool<KeyedPaint>& Pool() {
    static auto* pool = new PainterPool<KeyedPaint>;
    return *pool;
  }
  std::shared_ptr<const KeyedSource> source_;
  int dx_ = 0, dy_ = 0;
};

}  // namespace
}  // namespace soft

namespace soft {
namespace {

// The keyed copy from the bitmap `sb` (handle `src`) read with the source
// colours `one` (background) and `zero` (text); false when not handled.
bool KeyedFrom(DCObj* d, Handle src, BitmapObj* sb, COLORREF one_color, COLORREF zero_color,
               int x, int y, int width, int height, int x_src, int y_src, COLORREF key) {
  BitmapObj* db = d ? DCBitmapDeferred(*d) : nullptr;
  const bool handled = db && sb && db != sb && db->bpp == 32 && (sb->bpp == 32 || sb->bpp == 1) &&
                       !IsDeferred(*sb) && width > 0 && height > 0 &&
                       static_cast<long long>(width) * height <= kMaxBitmapPixels;
  if (!handled) return false;
  // Only the part inside the destination and its clip is drawn.
  const RECT to = ClipFor(*d, *db, RECT{0, 0, db->width, db->height});
  const long long x0 = std::max<long long>(x, to.left), y0 = std::max<long long>(y, to.top);
  const long long x1 = std::min<long long>(static_cast<long long>(x) + width, to.right);
  const long long y1 = std::min<long long>(static_cast<long long>(y) + height, to.bottom);
  if (x0 < x1 && y0 < y1) {
    const int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
    std::shared_ptr<const KeyedSource> keyed =
        KeyedFor(src, *sb, static_cast<long long>(x_src) + (x0 - x),
                 static_cast<long long>(y_src) + (y0 - y), w, h, key & kColorMask,
                 one_color & kColorMask, zero_color & kColorMask);
    const int dx = static_cast<int>(x0), dy = static_cast<int>(y0);
    if (IsDeferred(*db)) {
      const bool opaque = !keyed->keeps;
      RecordPooled(*db, RECT{dx, dy, dx + w, dy + h}, opaque,
                   KeyedPaint::Make(std::move(keyed), dx, dy));
    } else {
      ApplyKeyed(*db, keyed->keyed.data(), dx, dy, w, h, 0, db->height);
    }
  }
  return true;
}

}  // namespace
}  // namespace soft

BOOL KeyedCopy(HDC dest, int x, int y, int width, int height, HDC src, int x_src, int y_src,
               COLORREF key) {
  DCObj* s = FindDC(src);
  BitmapObj* sb = s ? DCBitmapDeferred(*s) : nullptr;
  const bool handled = s && KeyedFrom(FindDC(dest), s->bitmap, sb, s->bk_color, s->text_color, x,
                                      y, width, height, x_src, y_src, key);
  Trace("KeyedCopy", dest, src, key, handled ? 1u : 0u);
  return handled ? 1 : 0;
}

// A new memory DC would hold the bitmap with black text on white; a bitmap
// that DC could not select (one selected elsewhere, the screen's) is left
// to the caller's own DC.
BOOL KeyedCopyFromBitmap(HDC dest, int x, int y, int width, int height, HBITMAP src, int x_src,
                         int y_src, COLORREF key) {
  Object* o = Find(src);
  BitmapObj* sb = o ? std::get_if<BitmapObj>(&o->payload) : nullptr;
  const bool selectable =
      sb && (o->stock || sb->selected_in == 0) && src != state().screen_bitmap;
  const bool handled = selectable && KeyedFrom(FindDC(dest), src, sb, 0xFFFFFF, 0x000000, x, y,
                                               width, height, x_src, y_src, key);
  Trace("KeyedCopy", dest, src, key, handled ? 1u : 0u);
  return handled ? 1 : 0;
}

BOOL ReferenceBitBlt(HDC dest, int x, int y, int width, int height, HDC src, int x_src,
                     int y_src, DWORD rop) {
  BlitPlan plan;
  if (!MakePlan(dest, x, y, width, height, src, x_src, y_src, rop, plan)) return 0;
  if (plan.w > 0 && plan.h > 0) FlushDeferredForWriting(*plan.dst, plan.dy, plan.dy + plan.h);
  RunPlanReference(plan);
  return 1;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  BOOL ok = 0;
  BlitPlan plan;
  if (!UsesSource(static_cast<std::uint8_t>((rop >> 16) & 0xFF)) &&
      MakePlan(dc, x, y, width, height, 0, 0, 0, rop, plan)) {
    ExecutePlan(plan);
    ok = 1;
  }
  Trace("PatBlt", dc, 0, rop, static_cast<std::uint32_t>(ok));
  return ok;
}

RECT soft::ClipFor(const DCObj& dc, const BitmapObj& b, RECT r) {
  r.left = std::max<std::int32_t>(r.left, 0);
  r.top = std::max<std::int32_t>(r.top, 0);
  r.right = std::min<std::int32_t>(r.right, b.width);
  r.bottom = std::min<std::int32_t>(r.bottom, b.height);
  if (dc.clipped) {
    r.left = std::max(r.left, dc.clip.left);
    r.top = std::max(r.top, dc.clip.top);
    r.right = std::min(r.right, dc.clip.right);
    r.bottom = std::min(r.bottom, dc.clip.bottom);
  }
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  DCObj* d = FindDC(dc);
  if (!d) return 0;
  RECT r{left, top, right, bottom};
  if (d->clipped) {
    r.left = std::max(r.left, d->clip.left);
    r.top = std::max(r.top, d->clip.top);
    r.right = std::min(r.right, d->clip.right);
    r.bottom = std::min(r.bottom, d->clip.bottom);
  }
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  d->clipped = true;
  d->clip = r;
  return r.left < r.right && r.top < r.bottom ? SIMPLEREGION : NULLREGION;
}

int SelectClipRgn(HDC dc, HRGN region) {
  DCObj* d = FindDC(dc);
  if (!d || region != 0) return 0;  // no region objects are made here
  d->clipped = false;
  d->clip = RECT{};
  return SIMPLEREGION;
}

namespace soft {
namespace {

void FillThrough(DCObj& d, BitmapObj& b, const RECT& rect, COLORREF color) {
  const RECT r = ClipFor(d, b, rect);
  if (IsDeferred(b)) {
    RecordFill(b, r, ForSurface(color, b.bpp));
  } else {
    FillBitmap(b, r.left, r.top, r.right, r.bottom, ForSurface(color, b.bpp));
  }
}

}  // namespace
}  // namespace soft

int FillSolidRect(HDC dc, const RECT* rect, COLORREF color) {
  int ok = 0;
  DCObj* d = FindDC(dc);
  BitmapObj* b = d && rect ? DCBitmapDeferred(*d) : nullptr;
  color &= kColorMask;
  if (b) {
    FillThrough(*d, *b, *rect, color);
    ok = 1;
  }
  Trace("FillSolidRect", dc, 0, color, static_cast<std::uint32_t>(ok));
  return ok;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  int ok = 0;
  DCObj* d = FindDC(dc);
  COLORREF color = 0;
  if (d && rect) {
    BitmapObj* b = DCBitmapDeferred(*d);
    if (b && BrushColor(brush, &color)) {
      FillThrough(*d, *b, *rect, color);
      ok = 1;
    } else if (b && FindAs<BrushObj>(brush)) {
      ok = 1;  // the hollow brush paints nothing
    }
  }
  Trace("FillRect", dc, brush, color, static_cast<std::uint32_t>(ok));
  return ok;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  DCObj* d = FindDC(dc);
  BitmapObj* b = d ? DCBitmapDeferred(*d) : nullptr;
  if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return CLR_INVALID;
  FlushDeferredRows(*b, y, y + 1);
  return b->row(y)[x] & kColorMask;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  DCObj* d = FindDC(dc);
  BitmapObj* b = d ? DCBitmapDeferred(*d) : nullptr;
  if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return CLR_INVALID;
  if (d->clipped &&
      (x < d->clip.left || x >= d->clip.right || y < d->clip.top || y >= d->clip.bottom))
    return CLR_INVALID;
  FlushDeferredForWriting(*b, y, y + 1);
  std::uint32_t v = ForSurface(color, b->bpp);
  b->row(y)[x] = v;
  return v;
}

// --- icons -------------------------------------------------------------------------
//
// DrawIcon draws at the system icon size (SM_CXICON x SM_CYICON), as Windows
// does: an icon of another size is stretched to it by nearest-neighbour
// sampling (destination pixel (x, y) takes icon pixel (x * w / CX, y * h / CY)),
// then clipped to the destination bitmap. Per pixel:
// - a colour icon with alpha (some alpha byte not 0): the colour is blended
//   over the destination, out = (src * a + dst * (255 - a) + 127) / 255;
// - a colour icon without alpha: out = (dst AND mask) XOR colour;
// - a monochrome icon (mask twice as tall, AND half over XOR half): out =
//   (dst AND and-half) XOR xor-half, the halves read as black and white
//   whatever the DC's colours (Windows draws them with black text on white).

HICON CreateIconIndirect(const ICONINFO* info) {
  HICON result = 0;
  const BitmapObj* mask = info ? FindAs<BitmapObj>(info->hbmMask) : nullptr;
  if (mask) {
    IconObj icon;
    if (info->hbmColor) {
      const BitmapObj* color = FindAs<BitmapObj>(info->hbmColor);
      if (color && mask->width >= color->width && mask->height >= color->height) {
        icon.width = color->width;
        icon.height = color->height;
        icon.has_color = true;
        icon.mask.resize(static_cast<size_t>(icon.width) * icon.height);
        icon.color.resize(icon.mask.size());
        std::vector<std::uint32_t> m = MonoCopy(*mask, mask->height);
        for (int y = 0; y < icon.height; ++y) {
          for (int x = 0; x < icon.width; ++x) {
            size_t i = static_cast<size_t>(y) * icon.width + x;
            icon.mask[i] = m[static_cast<size_t>(y) * mask->width + x];
            std::uint32_t c = color->pixels[i];
            if (color->bpp == 1) c = c ? kMonoWhite : 0;
            icon.color[i] = c;
            if (c >> 24) icon.has_alpha = true;
          }
        }
        result = AddObject(std::move(icon));
      }
    } else if (mask->height >= 2 && mask->height % 2 == 0) {
      icon.width = mask->width;
      icon.height = mask->height / 2;
      std::vector<std::uint32_t> m = MonoCopy(*mask, mask->height);
      size_t half = static_cast<size_t>(icon.width) * icon.height;
      icon.mask.assign(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(half));
      icon.color.assign(m.begin() + static_cast<std::ptrdiff_t>(half), m.end());
      result = AddObject(std::move(icon));
    }
  }
  Trace("CreateIconIndirect", 0, result, 0, result);
  return result;
}

BOOL DestroyIcon(HICON icon) {
  BOOL ok = 0;
  if (FindAs<IconObj>(icon)) {
    EraseObject(icon);
    ok = 1;
  }
  Trace("DestroyIcon", 0, icon, 0, static_cast<std::uint32_t>(ok));
  return ok;
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  const IconObj* ic = FindAs<IconObj>(icon);
  if (!ic || !info) return 0;
  IconObj copy = *ic;  // the handle table may move while we add bitmaps
  ICONINFO out;
  out.fIcon = 1;
  out.xHotspot = static_cast<DWORD>(copy.width / 2);
  out.yHotspot = static_cast<DWORD>(copy.height / 2);
  int mask_height = copy.has_color ? copy.height : copy.height * 2;
  out.hbmMask = CreateBitmap(copy.width, mask_height, 1, 1, nullptr);
  if (BitmapObj* m = FindAs<BitmapObj>(out.hbmMask)) {
    std::copy(copy.mask.begin(), copy.mask.end(), m->pixels.begin());
    if (!copy.has_color)
      std::copy(copy.color.begin(), copy.color.end(),
                m->pixels.begin() + static_cast<std::ptrdiff_t>(copy.mask.size()));
  }
  if (copy.has_color) out.hbmColor = CreateBitmapFromPixels(copy.width, copy.height, copy.color.data());
  *info = out;
  return 1;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  DCObj* d = FindDC(dc);
  BitmapObj* b = d ? DCBitmap(*d) : nullptr;
  const IconObj* ic = FindAs<IconObj>(icon);
  BOOL ok = 0;
  if (b && ic && ic->width > 0 && ic->height > 0) {
    ok = 1;
    int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    if (cx <= 0) cx = ic->width;
    if (cy <= 0) cy = ic->height;
    const RECT to = ClipFor(*d, *b, RECT{0, 0, b->width, b->height});
    long long x0 = std::max<long long>(x, to.left), y0 = std::max<long long>(y, to.top);
    long long x1 = std::min<long long>(static_cast<long long>(x) + cx, to.right);
    long long y1 = std::min<long long>(static_cast<long long>(y) + cy, to.bottom);
    for (long long py = y0; py < y1; ++py) {
      int iy = static_cast<int>((py - y) * ic->height / cy);
      std::uint32_t* row = b->row(static_cast<int>(py));
      for (long long px = x0; px < x1; ++px) {
        int ix = static_cast<int>((px - x) * ic->width / cx);
        size_t i = static_cast<size_t>(iy) * ic->width + ix;
        std::uint32_t dst = row[px] & kColorMask, c = ic->color[i], out;
        if (ic->has_alpha)
          out = Blend(c & kColorMask, dst, c >> 24);
        else
          out = (dst & ic->mask[i]) ^ (c & kColorMask);
        row[px] = b->bpp == 1 ? ToMono(out) : out;
      }
    }
  }
  Trace("DrawIcon", dc, icon, 0, static_cast<std::uint32_t>(ok));
  return ok;
}

}  // namespace bx::gdi
