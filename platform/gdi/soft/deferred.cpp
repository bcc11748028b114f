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

#include "platform/gdi/soft/soft_gdi.h"
#include "platform/gdi/soft/soft_state.h"

namespace bx::gdi {
namespace soft {

struct DeferredPaint {
  static constexpr int kBand = 32;
  struct Op {
    RECT extent;
    bool opaque = false;
    bool is_fill = false;
    std::uint32_t value = 0;
    DeferredPainter paint;
    int refs = 0;
  };
  std::vector<Op> ops;
  std::vector<std::uint32_t> free_slots;
  std::vector<std::vector<std::uint32_t>> bands;

  std::uint32_t NewOp(Op op) {
    if (!free_slots.empty()) {
      const std::uint32_t slot = free_slots.back();
      free_slots.pop_back();
      ops[slot] = std::move(op);
      return slot;
    }
    ops.push_back(std::move(op));
    return static_cast<std::uint32_t>(ops.size() - 1);
  }
  void Release(std::uint32_t slot) {
    Op& op = ops[slot];
    if (--op.refs > 0) return;
    op.paint = nullptr;
    free_slots.push_back(slot);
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
    std::fill(row + r.left, row + right, value);
  }
}

void FlushBand(BitmapObj& b, DeferredPaint& d, size_t k) {
  if (k >= d.bands.size() || d.bands[k].empty()) return;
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

void Record(BitmapObj& b, DeferredPaint::Op op) {
  DeferredPaint& d = *b.deferred;
  const RECT e = op.extent;
  if (e.left >= e.right || e.top >= e.bottom) return;
  const size_t first = static_cast<size_t>(e.top / kBand);
  const size_t last = static_cast<size_t>((e.bottom - 1) / kBand);
  if (d.bands.size() <= last) d.bands.resize(last + 1);
  const bool opaque = op.opaque;
  op.refs = static_cast<int>(last - first + 1);
  const std::uint32_t slot = d.NewOp(std::move(op));
  for (size_t k = first; k <= last; ++k) {
    std::vector<std::uint32_t>& list = d.bands[k];
    if (opaque && !list.empty()) {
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
  }
}

}  // namespace

bool IsDeferred(const BitmapObj& b) { return b.deferred != nullptr; }

void FlushDeferred(BitmapObj& b) {
  if (!b.deferred) return;
  for (size_t k = 0; k < b.deferred->bands.size(); ++k) FlushBand(b, *b.deferred, k);
}

void FlushDeferredRows(BitmapObj& b, long long top, long long bottom) {
  if (!b.deferred) return;
  top = std::max<long long>(top, 0);
  bottom = std::min<long long>(bottom, b.height);
  if (top >= bottom) return;
  const size_t last = std::min(static_cast<size_t>((bottom - 1) / kBand), b.deferred->bands.size());
  for (size_t k = static_cast<size_t>(top / kBand); k <= last; ++k) FlushBand(b, *b.deferred, k);
}

void RecordPaint(BitmapObj& b, const RECT& extent, bool opaque, DeferredPainter paint) {
  DeferredPaint::Op op;
  op.extent = extent;
  op.opaque = opaque;
  op.paint = std::move(paint);
  Record(b, std::move(op));
}

void RecordFill(BitmapObj& b, const RECT& extent, std::uint32_t value) {
  DeferredPaint::Op op;
  op.extent = extent;
  op.opaque = true;
  op.is_fill = true;
  op.value = value;
  Record(b, std::move(op));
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
  FillRows(b, r, r.top, r.bottom, solid);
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
  if (cut < d.bands.size()) FlushBand(b, d, cut);
  for (size_t k = cut + 1; k < d.bands.size(); ++k) d.DropBand(k);
  if (d.bands.size() > cut + 1) d.bands.resize(cut + 1);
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

PixelView LockBitmapRows(HBITMAP bitmap, int top, int bottom) {
  BitmapObj* b = FindAs<BitmapObj>(bitmap);
  if (!b) return {};
  FlushDeferredRows(*b, top, bottom);
  return ViewOf(*b);
}

}  // namespace bx::gdi
