// Deferred painting of a bitmap. A list control repaints rows far more often
// than anyone looks at them (every row after each sorted insertion, the rows
// of a canvas taller than the window), so the bitmap of a picture box's
// persistent image records what is drawn into it and rasterises it only when
// its pixels are read: the screen, a snapshot, a pixel read, a blit from it.
//
// The image is cut into bands of kBand lines. A paint is kept in the list of
// every band it touches, in the order it was drawn; an opaque paint drops
// from a band's list every earlier paint whose part in that band it covers,
// so a row repainted a thousand times before anyone looks costs one paint.
// Bringing a band up to date replays its list clipped to the band's lines.
// Every paint acts on each pixel from that pixel's earlier value alone, so
// replaying band by band gives the same pixels as painting straight away.
#include <algorithm>
#include <cstdint>

#include "platform/gdi/soft/band_pack.h"
#include "platform/gdi/soft/soft_gdi.h"
#include "platform/gdi/soft/soft_state.h"

namespace bx::gdi {
namespace soft {

struct DeferredPaint {
  static constexpr int kBand = 32;
  // A paint is a fill (its value), a pooled painter (the keyed copies and
  // the texts, whose data their pools keep for reuse) or, for the rest, a
  // closure.
  struct Op {
    RECT extent;
    bool opaque = false;
    bool is_fill = false;
    std::uint32_t value = 0;
    PooledPainter* pooled = nullptr;
    DeferredPainter paint;
    int refs = 0;
  };
  std::vector<Op> ops;
  std::vector<std::uint32_t> free_slots;
  std::vector<std::vector<std::uint32_t>> bands;
  // The largest left edge of a paint in each band's list (or above it): a
  // paint starting right of it covers none of them.
  std::vector<std::int32_t> max_left;

  // What a band's lines hold: real pixels, one colour not yet written to
  // them (kBlank), or their pixels packed (kPacked, band_pack.h), with the
  // width they were packed at. Bands past the end of `kind` are real.
  enum Kind : std::uint8_t { kReal = 0, kBlank = 1, kPacked = 2 };
  std::vector<std::uint8_t> kind;
  std::vector<std::uint32_t> blank;
  std::vector<std::vector<std::uint8_t>> packed;
  std::vector<std::uint64_t> used;  // when a band's pixels were last needed
  std::uint64_t clock = 0;
  size_t unreal = 0;                // bands blank or packed
  // Real bands that packed badly, left real (until painted again).
  std::vector<std::uint8_t> unpackable;
  size_t kept = 0;
  size_t widest_read = 0;  // the most bands one read from outside has asked for

  // A slot for a new paint, its fields at their defaults.
  std::uint32_t NewOp() {
    if (!free_slots.empty()) {
      const std::uint32_t slot = free_slots.back();
      free_slots.pop_back();
      return slot;
    }
    ops.emplace_back();
    return static_cast<std::uint32_t>(ops.size() - 1);
  }
  void Release(std::uint32_t slot) {
    Op& op = ops[slot];
    if (--op.refs > 0) return;
    if (op.pooled) op.pooled->Release();
    op.pooled = nullptr;
    if (op.paint) op.paint = nullptr;
    op.is_fill = false;
    free_slots.push_back(slot);
  }
  DeferredPaint() = default;
  DeferredPaint(const DeferredPaint&) = delete;
  DeferredPaint& operator=(const DeferredPaint&) = delete;
  ~DeferredPaint() {
    for (Op& op : ops)
      if (op.pooled && op.refs > 0) op.pooled->Release();
  }
  void DropBand(size_t k) {
    for (std::uint32_t slot : bands[k]) Release(slot);
    bands[k].clear();
  }
};

namespace {

constexpr int kBand = DeferredPaint::kBand;

bool DeferralOn = true;

void FillRows(BitmapObj& b, const RECT& r, long long top, long long bottom, std::uint32_t value) {
  const long long t = std::max<long long>(r.top, top);
  const long long bt = std::min<long long>({static_cast<long long>(r.bottom), bottom,
                                            static_cast<long long>(b.height)});
  const long long right = std::min<long long>(r.right, b.width);
  if (r.left >= right) return;
  for (long long y = t; y < bt; ++y) {
    std::uint32_t* row = b.row(static_cast<int>(y));
    FillWords(row + r.left, static_cast<size_t>(right - r.left), value);
  }
}

// Once a read is done, at most this many bands hold real pixels, or twice
// as many as the most any one read has asked for (a screen, read whole each
// time it is drawn), so that the screen and the lines either side of it
// stay real whatever its height; the ones needed least recently are packed.
constexpr size_t kRealBands = 48;

// The packed form of a band is PackLines's (band_pack.h), which takes as
// many bytes as it needs and no more. A band that would pack to more than
// half its bytes is left real.
bool PackBand(const BitmapObj& b, long long top, long long bottom, std::vector<std::uint8_t>& out) {
  const int lines = static_cast<int>(bottom - top);
  const std::size_t limit = static_cast<std::size_t>(lines) * static_cast<std::size_t>(b.width) * 2;
  return PackLines(b.row(static_cast<int>(top)), static_cast<std::size_t>(b.stride), b.width, lines,
                   limit, out);
}

void UnpackBand(BitmapObj& b, const std::vector<std::uint8_t>& packed, long long top,
                long long bottom) {
  UnpackLines(packed, b.row(static_cast<int>(top)), static_cast<std::size_t>(b.stride), b.width,
              static_cast<int>(bottom - top));
}

long long BandBottom(const BitmapObj& b, size_t k) {
  return std::min<long long>(static_cast<long long>(k + 1) * kBand, b.height);
}

// The band's lines hold real pixels (without its paints done).
void Realise(BitmapObj& b, DeferredPaint& d, size_t k) {
  if (d.used.size() <= k) d.used.resize(k + 1, 0);
  d.used[k] = ++d.clock;
  if (k >= d.kind.size() || d.kind[k] == DeferredPaint::kReal) return;
  const long long top = static_cast<long long>(k) * kBand, bottom = BandBottom(b, k);
  if (d.kind[k] == DeferredPaint::kBlank) {
    for (long long y = top; y < bottom; ++y) {
      std::uint32_t* row = b.row(static_cast<int>(y));
      std::fill(row, row + b.width, d.blank[k]);
    }
  } else {
    UnpackBand(b, d.packed[k], top, bottom);
    std::vector<std::uint8_t>().swap(d.packed[k]);
  }
  d.kind[k] = DeferredPaint::kReal;
  --d.unreal;
}

void SizeKinds(DeferredPaint& d, size_t bands) {
  if (d.kind.size() >= bands) return;
  d.kind.resize(bands, DeferredPaint::kReal);
  d.blank.resize(bands, 0);
  d.packed.resize(bands);
  d.unpackable.resize(bands, 0);
}

// The pages of band k's lines are given back, with those it shares with the
// bands either side where those are not real either.
void ReleaseBand(BitmapObj& b, const DeferredPaint& d, size_t k) {
  size_t from = k, to = k;
  if (from > 0 && d.kind[from - 1] != DeferredPaint::kReal) --from;
  if (to + 1 < d.kind.size() && d.kind[to + 1] != DeferredPaint::kReal) ++to;
  const size_t stride = static_cast<size_t>(b.stride);
  b.pixels.Release(from * kBand * stride, static_cast<size_t>(BandBottom(b, to)) * stride);
}

// Packs the real bands needed least recently, but not first ... last (the
// bands being read), until no more are real than are kept real.
void PackIdleBands(BitmapObj& b, DeferredPaint& d, size_t first, size_t last) {
  d.widest_read = std::max(d.widest_read, last - first + 1);
  const size_t keep = std::max(kRealBands, 2 * d.widest_read);
  const size_t total = static_cast<size_t>((static_cast<long long>(b.height) + kBand - 1) / kBand);
  if (total <= keep) return;
  SizeKinds(d, total);
  if (d.used.size() < total) d.used.resize(total, 0);
  while (total - d.unreal - d.kept > keep) {
    size_t pick = total;
    for (size_t k = 0; k < total; ++k) {
      if (d.kind[k] != DeferredPaint::kReal || d.unpackable[k] || (k >= first && k <= last))
        continue;
      if (pick == total || d.used[k] < d.used[pick]) pick = k;
    }
    if (pick == total) return;
    const long long top = static_cast<long long>(pick) * kBand, bottom = BandBottom(b, pick);
    if (!PackBand(b, top, bottom, d.packed[pick])) {
      std::vector<std::uint8_t>().swap(d.packed[pick]);
      d.unpackable[pick] = 1;  // kept as it is
      ++d.kept;
      continue;
    }
    d.kind[pick] = DeferredPaint::kPacked;
    ++d.unreal;
    ReleaseBand(b, d, pick);
  }
}

void FlushBand(BitmapObj& b, DeferredPaint& d, size_t k) {
  Realise(b, d, k);
  if (k >= d.bands.size() || d.bands[k].empty()) return;
  if (k < d.unpackable.size() && d.unpackable[k]) {  // painted again: may pack now
    d.unpackable[k] = 0;
    --d.kept;
  }
  const long long top = static_cast<long long>(k) * kBand;
  const long long bottom = std::min<long long>(top + kBand, b.height);
  // The list is taken first: a replayed paint never records into this
  // bitmap, but the slots it frees must not be reused while it runs.
  std::vector<std::uint32_t> list;
  list.swap(d.bands[k]);
  for (std::uint32_t slot : list) {
    const DeferredPaint::Op& op = d.ops[slot];
    if (op.is_fill) {
      FillRows(b, op.extent, top, bottom, op.value);
    } else if (op.pooled) {
      op.pooled->Paint(b, top, bottom);
    } else if (op.paint) {
      op.paint(b, top, bottom);
    }
  }
  for (std::uint32_t slot : list) d.Release(slot);
}

// True when the part of `op` inside the band's lines lies within `cover`.
bool CoveredInBand(const RECT& op, const RECT& cover, long long top, long long bottom) {
  return op.left >= cover.left && op.right <= cover.right &&
         std::max<long long>(op.top, top) >= cover.top &&
         std::min<long long>(op.bottom, bottom) <= cover.bottom;
}

// Records a paint of the extent: `fill` sets the op of its slot (a free
// one, its fields at their defaults) before it joins the bands' lists.
template <typename Fill>
void Record(BitmapObj& b, const RECT& e, bool opaque, Fill fill) {
  DeferredPaint& d = *b.deferred;
  const size_t first = static_cast<size_t>(e.top / kBand);
  const size_t last = static_cast<size_t>((e.bottom - 1) / kBand);
  if (d.bands.size() <= last) {
    d.bands.resize(last + 1);
    d.max_left.resize(last + 1, INT32_MIN);
  }
  const std::uint32_t slot = d.NewOp();
  {
    DeferredPaint::Op& op = d.ops[slot];
    op.extent = e;
    op.opaque = opaque;
    op.refs = static_cast<int>(last - first + 1);
    fill(op);
  }
  for (size_t k = first; k <= last; ++k) {
    std::vector<std::uint32_t>& list = d.bands[k];
    if (list.empty()) d.max_left[k] = INT32_MIN;
    if (opaque && !list.empty() && e.left <= d.max_left[k]) {
      const long long top = static_cast<long long>(k) * kBand, bottom = top + kBand;
      size_t keep = 0;
      for (size_t i = 0; i < list.size(); ++i) {
        if (CoveredInBand(d.ops[list[i]].extent, e, top, bottom)) {
          d.Release(list[i]);
        } else {
          list[keep++] = list[i];
        }
      }
      list.resize(keep);
    }
    list.push_back(slot);
    d.max_left[k] = std::max(d.max_left[k], e.left);
  }
}

bool Empty(const RECT& e) { return e.left >= e.right || e.top >= e.bottom; }

}  // namespace

bool IsDeferred(const BitmapObj& b) { return b.deferred != nullptr; }

void FlushDeferred(BitmapObj& b) {
  if (!b.deferred) return;
  DeferredPaint& d = *b.deferred;
  const size_t n = std::max(d.bands.size(), d.kind.size());
  for (size_t k = 0; k < n; ++k) FlushBand(b, d, k);
}

void FlushDeferredRows(BitmapObj& b, long long top, long long bottom) {
  if (!b.deferred) return;
  top = std::max<long long>(top, 0);
  bottom = std::min<long long>(bottom, b.height);
  if (top >= bottom) return;
  DeferredPaint& d = *b.deferred;
  const size_t first = static_cast<size_t>(top / kBand);
  const size_t last = static_cast<size_t>((bottom - 1) / kBand);
  for (size_t k = first; k <= last; ++k) FlushBand(b, d, k);
}

void MarkBlankLines(BitmapObj& b, long long top, long long bottom, std::uint32_t value) {
  if (!b.deferred) return;
  DeferredPaint& d = *b.deferred;
  bottom = std::min<long long>(bottom, b.height);
  const size_t first = static_cast<size_t>((std::max<long long>(top, 0) + kBand - 1) / kBand);
  const size_t total = static_cast<size_t>((static_cast<long long>(b.height) + kBand - 1) / kBand);
  SizeKinds(d, total);
  for (size_t k = first; k < total; ++k) {
    const long long bt = static_cast<long long>(k) * kBand;
    if (bt >= bottom || BandBottom(b, k) > bottom) break;
    if (d.kind[k] == DeferredPaint::kReal) ++d.unreal;
    if (d.kind[k] == DeferredPaint::kPacked) std::vector<std::uint8_t>().swap(d.packed[k]);
    if (d.unpackable[k]) {
      d.unpackable[k] = 0;
      --d.kept;
    }
    d.kind[k] = DeferredPaint::kBlank;
    d.blank[k] = value;
  }
}

void RealLines(BitmapObj& b, long long top, long long bottom) {
  if (!b.deferred) return;
  top = std::max<long long>(top, 0);
  bottom = std::min<long long>(bottom, b.height);
  for (long long k = top / kBand; k * kBand < bottom; ++k) Realise(b, *b.deferred, static_cast<size_t>(k));
}

bool LinesReal(const BitmapObj& b, long long line) {
  if (!b.deferred) return true;
  const size_t k = static_cast<size_t>(line / kBand);
  return k >= b.deferred->kind.size() || b.deferred->kind[k] == DeferredPaint::kReal;
}

bool LinesBlankWith(const BitmapObj& b, long long line, std::uint32_t value) {
  if (!b.deferred || line < 0) return false;
  const DeferredPaint& d = *b.deferred;
  const size_t k = static_cast<size_t>(line / kBand);
  return k < d.kind.size() && d.kind[k] == DeferredPaint::kBlank && d.blank[k] == value;
}

int DeferredBandLines() { return kBand; }

void RecordPaint(BitmapObj& b, const RECT& extent, bool opaque, DeferredPainter paint) {
  if (Empty(extent)) return;
  Record(b, extent, opaque, [&](DeferredPaint::Op& op) { op.paint = std::move(paint); });
}

void RecordPooled(BitmapObj& b, const RECT& extent, bool opaque, PooledPainter* paint) {
  if (Empty(extent)) {
    paint->Release();  // nothing to paint: not kept
    return;
  }
  Record(b, extent, opaque, [&](DeferredPaint::Op& op) { op.pooled = paint; });
}

void RecordFill(BitmapObj& b, const RECT& extent, std::uint32_t value) {
  if (Empty(extent)) return;
  Record(b, extent, true, [&](DeferredPaint::Op& op) {
    op.is_fill = true;
    op.value = value;
  });
}

bool DeferredSolid(BitmapObj& b, const RECT& rect, std::uint32_t* value) {
  if (!b.deferred) return false;
  RECT r;
  r.left = std::max<std::int32_t>(rect.left, 0);
  r.top = std::max<std::int32_t>(rect.top, 0);
  r.right = std::min<std::int32_t>(rect.right, b.width);
  r.bottom = std::min<std::int32_t>(rect.bottom, b.height);
  if (r.left >= r.right || r.top >= r.bottom) return false;
  DeferredPaint& d = *b.deferred;
  const size_t first = static_cast<size_t>(r.top / kBand);
  const size_t last = static_cast<size_t>((r.bottom - 1) / kBand);
  if (last >= d.bands.size()) return false;
  bool found = false;
  std::uint32_t solid = 0;
  for (size_t k = first; k <= last; ++k) {
    const long long top = static_cast<long long>(k) * kBand, bottom = top + kBand;
    const long long lt = std::max<long long>(top, r.top), lb = std::min<long long>(bottom, r.bottom);
    const std::vector<std::uint32_t>& list = d.bands[k];
    bool band_found = false;
    for (size_t i = list.size(); i-- > 0;) {
      const DeferredPaint::Op& op = d.ops[list[i]];
      const RECT& e = op.extent;
      const bool touches = e.left < r.right && e.right > r.left && e.top < lb && e.bottom > lt;
      if (!touches) continue;
      if (!op.is_fill || e.left > r.left || e.right < r.right || e.top > lt || e.bottom < lb)
        return false;
      if (found && op.value != solid) return false;
      found = band_found = true;
      solid = op.value;
      break;
    }
    if (!band_found) return false;
  }
  *value = solid;
  return true;
}

// A new size: bands below the new bottom go, with what they held (those
// lines no longer exist), after the band cut by the new bottom has been
// brought up to date. A new width keeps every paint waiting: each was cut
// to the bitmap as it was when recorded, so it reaches no column it could
// not reach then, and the rows keep at least that many words (a row's
// words beyond the width are never shown).
void PrepareDeferredResize(BitmapObj& b, int width, int height) {
  (void)width;
  if (!b.deferred) return;
  DeferredPaint& d = *b.deferred;
  if (height >= b.height) return;
  const size_t cut = static_cast<size_t>(height / kBand);
  FlushBand(b, d, cut);
  for (size_t k = cut + 1; k < d.bands.size(); ++k) d.DropBand(k);
  if (d.bands.size() > cut + 1) d.bands.resize(cut + 1);
  if (d.kind.size() > cut + 1) {
    for (size_t k = cut + 1; k < d.kind.size(); ++k) {
      if (d.kind[k] != DeferredPaint::kReal) --d.unreal;
      if (d.unpackable[k]) --d.kept;
    }
    d.kind.resize(cut + 1);
    d.unpackable.resize(cut + 1);
    d.blank.resize(cut + 1);
    d.packed.resize(cut + 1);
  }
}

}  // namespace soft

using namespace soft;

void SetDeferredPainting(bool on) { DeferralOn = on; }
bool DeferredPainting() { return DeferralOn; }

void SetBitmapDeferred(HBITMAP bitmap, bool deferred) {
  BitmapObj* b = FindAs<BitmapObj>(bitmap);
  if (!b) return;
  if (deferred) {
    if (!b->deferred) b->deferred = std::make_shared<DeferredPaint>();
  } else if (b->deferred) {
    FlushDeferred(*b);
    b->deferred.reset();
  }
}

bool FillDeferredBitmap(HBITMAP bitmap, COLORREF fill) {
  BitmapObj* b = FindAs<BitmapObj>(bitmap);
  if (!b || !b->deferred) return false;
  // What waits would paint over pixels that no longer exist.
  DeferredPaint& d = *b->deferred;
  for (size_t k = 0; k < d.bands.size(); ++k) d.DropBand(k);
  MarkBlankLines(*b, 0, b->height, ForSurface(fill, b->bpp));
  return true;
}

PixelView LockBitmapRows(HBITMAP bitmap, int top, int bottom) {
  BitmapObj* b = FindAs<BitmapObj>(bitmap);
  if (!b) return {};
  FlushDeferredRows(*b, top, bottom);
  // A read from outside: the bands not needed for a while are packed, all
  // but the ones read, which the view is for.
  if (b->deferred && bottom > top) {
    const long long t = std::clamp<long long>(top, 0, b->height);
    const long long bt = std::clamp<long long>(bottom, 0, b->height);
    if (bt > t)
      PackIdleBands(*b, *b->deferred, static_cast<size_t>(t / kBand),
                    static_cast<size_t>((bt - 1) / kBand));
  }
  return ViewOf(*b);
}

}  // namespace bx::gdi
