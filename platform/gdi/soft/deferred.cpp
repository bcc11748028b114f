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
//
// Only the bands read lately keep real pixels. A band whose pixels came
// from a base (one colour, its packed pixels, or just the pixels its paints
// leave uncovered) and were written since by replaying its paints alone
// keeps that base and those paints: giving its pixels back then costs
// nothing, its paints wait again on the base. Anything else that writes to
// its pixels (a pixel write, a blit within the bitmap, a locked view) ends
// that, and the band is packed instead when it is given back.
//
// A read from outside that would mostly rebuild bands not read lately (a
// list paged through, or jumping from place to place) is painted in a reused
// read window instead, and its bands are left as they were: no pages written
// for a look, nothing to pack behind it.
//
// A band has a record only from the first one painted or read on; the lines
// a resize adds in the background past them are a blank tail (a colour and
// where it ends), so a tall image nobody has looked at costs nothing a band.
//
// Why the uncovered pixels are enough: a pixel that an opaque paint of the
// list covers ends, after the list is replayed, with a value that does not
// depend on what it held before, so only the others need their base value.
// Lists only grow in what their opaque paints cover (a paint is dropped only
// for a later opaque one covering it), so the pixels uncovered once stay a
// superset of the pixels uncovered later.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/gdi/soft/band_pack.h"
#include "platform/gdi/soft/soft_gdi.h"
#include "platform/gdi/soft/soft_state.h"

namespace bx::gdi {
namespace soft {

struct DeferredPaint {
  static constexpr int kBand = 32;
  // A paint is a fill (its value), a pooled painter (the keyed copies and
  // the texts, whose data their pools keep for reuse) or, for the rest, a
  // closure (held apart: few paints have one, and a list keeps thousands of
  // records).
  struct Op {
    RECT extent;
    bool opaque = false;
    bool is_fill = false;
    std::uint32_t value = 0;
    PooledPainter* pooled = nullptr;
    std::unique_ptr<DeferredPainter> paint;
    int refs = 0;  // the lists that hold it
  };
  std::vector<Op> ops;
  std::vector<std::uint32_t> free_slots;

  // What a band's lines hold: real pixels, or a base not yet written to
  // them: one colour (kBlank), their pixels packed (kPacked, band_pack.h),
  // or only the pixels the opaque paints of its list leave uncovered
  // (kSparse). `list` waits to be painted over that.
  enum Kind : std::uint8_t { kReal = 0, kBlank = 1, kPacked = 2, kSparse = 3 };
  struct Band {
    Kind kind = kReal;
    // A real band's pixels are `base` (kReal for none kept) with `done`
    // replayed over it, while nothing else has written to them.
    Kind base = kReal;
    bool unpackable = false;  // real, packed badly: left real until painted again
    // Not real, but its pages still held: it has been needed again after
    // giving its pixels back, so it is likely to be needed again.
    bool held = false;
    std::uint8_t rebuilt = 0;  // how often its pixels were rebuilt (at most 255)
    std::uint32_t blank = 0;
    // Of a band not real, how many of the first paints of its list were
    // done on its pixels before they were given back.
    std::uint32_t base_paints = 0;
    std::uint64_t used = 0;  // when its pixels were last needed
    // The read from outside that last painted it in the read window (0 for
    // none).
    std::uint64_t window_read = 0;
    // The largest left edge of a paint in `list` or above it: a paint
    // starting right of it covers none of them.
    std::int32_t max_left = INT32_MIN;
    std::vector<std::uint32_t> list;
    // A band's packed pixels, sparse base and the paints done on its base,
    // made for the bands that have any: an image has a band every 32 lines,
    // most of them only ever blank.
    struct Kept {
      std::vector<std::uint32_t> done;
      std::int32_t done_max_left = INT32_MIN;  // as max_left, for `done`
      std::vector<std::uint8_t> packed;
      // Records of (first line, end line, left, count) in the band, then the
      // pixels of those lines and columns, line by line.
      std::vector<std::uint32_t> sparse;
    };
    std::unique_ptr<Kept> kept;
    Kept& Keep() {
      if (!kept) kept = std::make_unique<Kept>();
      return *kept;
    }
    size_t DoneCount() const { return kept ? kept->done.size() : 0; }
    // The base's packed or sparse pixels go (the paints done stay).
    void DropBasePixels() {
      if (!kept) return;
      std::vector<std::uint8_t>().swap(kept->packed);
      std::vector<std::uint32_t>().swap(kept->sparse);
    }
  };
  // Bands past the end of `bands` are blank in `tail_blank` up to
  // `blank_end` (a band made real only when first painted or read: most of a
  // tall image is never looked at), and real, with no paints, after it.
  std::vector<Band> bands;
  size_t blank_end = 0;
  std::uint32_t tail_blank = 0;
  std::uint64_t clock = 0;
  size_t unreal = 0;          // bands not real
  size_t stuck = 0;           // bands real because they packed badly
  size_t kept_paints = 0;     // entries of `done` lists and base paints, all bands
  size_t widest_read = 0;     // the most bands one read from outside has asked for
  size_t held = 0;            // bands not real whose pages are held
  std::deque<size_t> held_order;  // the bands held, oldest first (and some no longer held)
  std::uint64_t reads = 0;        // reads from outside so far
  // The lines of the last read from outside that were painted here rather
  // than in the bitmap's own pixels: a scratch store reused by every such
  // read, whose first row holds the first line read (first_line).
  BitmapObj window;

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
    op.paint.reset();
    op.is_fill = false;
    free_slots.push_back(slot);
  }
  void ReleaseAll(std::vector<std::uint32_t>& list) {
    for (std::uint32_t slot : list) Release(slot);
    list.clear();
  }
  void Size(size_t n) {
    if (bands.size() >= n) return;
    const size_t from = bands.size();
    bands.resize(n);
    for (size_t k = from; k < std::min(n, blank_end); ++k) {
      bands[k].kind = kBlank;
      bands[k].blank = tail_blank;
    }
  }
  // The bands there are, made or not.
  size_t Extent() const { return std::max(bands.size(), blank_end); }
  bool InBlankTail(size_t k) const { return k >= bands.size() && k < blank_end; }
  // Band k is not real and its pages are not held (the blank tail's bands
  // included): its pages are given back, or were never touched.
  bool PagesGone(size_t k) const {
    if (k >= bands.size()) return InBlankTail(k);
    return bands[k].kind != kReal && !bands[k].held;
  }
  DeferredPaint() = default;
  DeferredPaint(const DeferredPaint&) = delete;
  DeferredPaint& operator=(const DeferredPaint&) = delete;
  ~DeferredPaint() {
    for (Op& op : ops)
      if (op.pooled && op.refs > 0) op.pooled->Release();
  }
};

namespace {

using Band = DeferredPaint::Band;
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
// stay real whatever its height; the ones needed least recently give their
// pixels back.
constexpr size_t kRealBands = 48;
// The paints kept for bands to be rebuilt from (the `done` lists and the
// base paints), over all bands, and for one band; a band that would keep
// more is packed when it gives its pixels back.
constexpr size_t kKeptPaints = 2048;
constexpr size_t kKeptPaintsPerBand = 256;
// Bands not real whose pages are held (those needed again after giving
// their pixels back, most recent first): rebuilding a band on pages given
// back costs a page fault for each page, more than the rebuilding itself.
constexpr size_t kHeldBands = 64;
// The most pixels a band keeps as its uncovered pixels, as a share of its
// pixels (1 / kSparseShare); more, and it keeps its whole base.
constexpr size_t kSparseShare = 8;

long long BandTop(size_t k) { return static_cast<long long>(k) * kBand; }

long long BandBottom(const BitmapObj& b, size_t k) {
  return std::min<long long>(BandTop(k) + kBand, b.height);
}

// How many bands the bitmap's lines make.
size_t BandCount(const BitmapObj& b) {
  return static_cast<size_t>((static_cast<long long>(b.height) + kBand - 1) / kBand);
}

// True when the part of `op` inside the band's lines lies within `cover`.
bool CoveredInBand(const RECT& op, const RECT& cover, long long top, long long bottom) {
  return op.left >= cover.left && op.right <= cover.right &&
         std::max<long long>(op.top, top) >= cover.top &&
         std::min<long long>(op.bottom, bottom) <= cover.bottom;
}

// Adds the paint in `slot` (a reference the list takes over) at the end of
// a band's list. An opaque paint first drops every earlier one whose part
// in the band it covers; `counted`, if given, counts the paints at the
// front of the list that belong to the band's base, and counts down for
// those dropped.
void AddToList(DeferredPaint& d, std::vector<std::uint32_t>& list, std::int32_t& max_left,
               std::uint32_t slot, long long top, std::uint32_t* counted) {
  const DeferredPaint::Op& op = d.ops[slot];
  const RECT& e = op.extent;
  if (list.empty()) max_left = INT32_MIN;
  if (op.opaque && !list.empty() && e.left <= max_left) {
    const long long bottom = top + kBand;
    size_t keep = 0;
    std::uint32_t counted_left = counted ? *counted : 0;
    for (size_t i = 0; i < list.size(); ++i) {
      if (CoveredInBand(d.ops[list[i]].extent, e, top, bottom)) {
        if (counted && i < *counted) --counted_left;
        d.Release(list[i]);
      } else {
        list[keep++] = list[i];
      }
    }
    list.resize(keep);
    if (counted) *counted = counted_left;
  }
  list.push_back(slot);
  max_left = std::max(max_left, e.left);
}

// The real band's base and the paints done on it are forgotten: its pixels
// are all it has.
void ForgetBase(DeferredPaint& d, Band& band) {
  if (band.base == DeferredPaint::kReal) return;
  if (band.kept) {
    d.kept_paints -= band.kept->done.size();
    d.ReleaseAll(band.kept->done);
    band.kept.reset();
  }
  band.base = DeferredPaint::kReal;
}

// The paints of a band not real that were done on its base go: the base is
// replaced.
void DropBasePaints(DeferredPaint& d, Band& band) {
  if (band.base_paints == 0) return;
  const size_t n = band.base_paints;
  for (size_t i = 0; i < n; ++i) d.Release(band.list[i]);
  band.list.erase(band.list.begin(), band.list.begin() + static_cast<std::ptrdiff_t>(n));
  d.kept_paints -= n;
  band.base_paints = 0;
  band.max_left = INT32_MIN;
  for (std::uint32_t slot : band.list)
    band.max_left = std::max(band.max_left, d.ops[slot].extent.left);
}

// The part of the band's lines top ... bottom - 1, columns 0 ... width - 1,
// that no opaque paint of `list` covers, as sparse records (their pixels not
// yet set). False when it has more than `most` pixels.
bool Uncovered(const DeferredPaint& d, const std::vector<std::uint32_t>& list, long long top,
               long long bottom, int width, size_t most, std::vector<std::uint32_t>& out) {
  out.clear();
  static thread_local std::vector<RECT> cover;
  static thread_local std::vector<std::int32_t> lines;
  static thread_local std::vector<std::pair<std::int32_t, std::int32_t>> spans;
  cover.clear();
  for (std::uint32_t slot : list) {
    const DeferredPaint::Op& op = d.ops[slot];
    if (!op.opaque) continue;
    const RECT r{std::max<std::int32_t>(op.extent.left, 0),
                 static_cast<std::int32_t>(std::max<long long>(op.extent.top, top)),
                 std::min<std::int32_t>(op.extent.right, width),
                 static_cast<std::int32_t>(std::min<long long>(op.extent.bottom, bottom))};
    if (r.left < r.right && r.top < r.bottom) cover.push_back(r);
  }
  if (cover.empty()) return false;
  // The lines where what is covered may change, and each stretch between.
  lines.clear();
  lines.push_back(static_cast<std::int32_t>(top));
  lines.push_back(static_cast<std::int32_t>(bottom));
  for (const RECT& r : cover) {
    lines.push_back(r.top);
    lines.push_back(r.bottom);
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  size_t total = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::int32_t y0 = lines[i], y1 = lines[i + 1];
    spans.clear();
    for (const RECT& r : cover)
      if (r.top <= y0 && r.bottom > y0) spans.emplace_back(r.left, r.right);
    std::sort(spans.begin(), spans.end());
    std::int32_t x = 0;
    auto gap = [&](std::int32_t from, std::int32_t to) {
      total += static_cast<size_t>(to - from) * static_cast<size_t>(y1 - y0);
      out.insert(out.end(), {static_cast<std::uint32_t>(y0 - top),
                             static_cast<std::uint32_t>(y1 - top), static_cast<std::uint32_t>(from),
                             static_cast<std::uint32_t>(to - from)});
    };
    for (const auto& [left, right] : spans) {
      if (left > x) gap(x, left);
      x = std::max(x, right);
    }
    if (x < width) gap(x, width);
    if (total > most) return false;
  }
  return true;
}

// Turns the records of `gaps` (Uncovered) into a band's sparse base, each
// followed by the pixels now in the band's lines there.
void TakeSparse(const BitmapObj& b, long long top, const std::vector<std::uint32_t>& gaps,
                std::vector<std::uint32_t>& sparse) {
  sparse.clear();
  for (size_t i = 0; i + 4 <= gaps.size(); i += 4) {
    const std::uint32_t y0 = gaps[i], y1 = gaps[i + 1], x = gaps[i + 2], n = gaps[i + 3];
    sparse.insert(sparse.end(), gaps.begin() + static_cast<std::ptrdiff_t>(i),
                  gaps.begin() + static_cast<std::ptrdiff_t>(i + 4));
    for (std::uint32_t y = y0; y < y1; ++y) {
      const std::uint32_t* row = b.row(static_cast<int>(top + y)) + x;
      sparse.insert(sparse.end(), row, row + n);
    }
  }
}

// The same records filled with one colour.
void BlankSparse(std::uint32_t value, const std::vector<std::uint32_t>& gaps,
                 std::vector<std::uint32_t>& sparse) {
  sparse.clear();
  for (size_t i = 0; i + 4 <= gaps.size(); i += 4) {
    sparse.insert(sparse.end(), gaps.begin() + static_cast<std::ptrdiff_t>(i),
                  gaps.begin() + static_cast<std::ptrdiff_t>(i + 4));
    sparse.insert(sparse.end(), static_cast<size_t>(gaps[i + 1] - gaps[i]) * gaps[i + 3], value);
  }
}

// Sets the pixels of a sparse base, within the bitmap as it is now.
void PutSparse(BitmapObj& b, long long top, long long bottom,
               const std::vector<std::uint32_t>& sparse) {
  for (size_t i = 0; i + 4 <= sparse.size();) {
    const std::uint32_t y0 = sparse[i], y1 = sparse[i + 1], x = sparse[i + 2], n = sparse[i + 3];
    const std::uint32_t* from = sparse.data() + i + 4;
    i += 4 + static_cast<size_t>(y1 - y0) * n;
    const long long cols =
        std::min<long long>(n, std::max<long long>(0, static_cast<long long>(b.width) - x));
    for (std::uint32_t y = y0; y < y1; ++y, from += n) {
      if (top + y >= bottom || cols <= 0) continue;
      std::copy_n(from, cols, b.row(static_cast<int>(top + y)) + x);
    }
  }
}

// The band's lines hold real pixels (without its paints done): its base,
// though where its list's opaque paints cover every pixel but a few, only
// those few. The base stays with the band for giving its pixels back.
void Realise(BitmapObj& b, DeferredPaint& d, size_t k) {
  d.Size(k + 1);
  Band& band = d.bands[k];
  band.used = ++d.clock;
  if (band.kind == DeferredPaint::kReal) return;
  if (band.held) {
    band.held = false;
    --d.held;
  }
  if (band.rebuilt < 255) ++band.rebuilt;
  const long long top = BandTop(k), bottom = BandBottom(b, k);
  const int lines = static_cast<int>(bottom - top);
  static thread_local std::vector<std::uint32_t> gaps;
  const size_t most = static_cast<size_t>(lines) * static_cast<size_t>(b.width) / kSparseShare;
  // Where few pixels are left uncovered, a blank base sets only those, and
  // a packed one is cut down to them.
  const bool few = band.kind != DeferredPaint::kSparse &&
                   Uncovered(d, band.list, top, bottom, b.width, most, gaps);
  switch (band.kind) {
    case DeferredPaint::kBlank:
      if (few) {
        BlankSparse(band.blank, gaps, band.Keep().sparse);
        PutSparse(b, top, bottom, band.kept->sparse);
        band.base = DeferredPaint::kSparse;
      } else {
        for (long long y = top; y < bottom; ++y)
          FillWords(b.row(static_cast<int>(y)), static_cast<size_t>(b.width), band.blank);
        band.base = DeferredPaint::kBlank;
      }
      break;
    case DeferredPaint::kPacked:
      UnpackLines(band.Keep().packed, b.row(static_cast<int>(top)),
                  static_cast<std::size_t>(b.stride), b.width, lines);
      if (few) {
        TakeSparse(b, top, gaps, band.kept->sparse);
        std::vector<std::uint8_t>().swap(band.kept->packed);
        band.base = DeferredPaint::kSparse;
      } else {
        band.base = DeferredPaint::kPacked;
      }
      break;
    default:
      PutSparse(b, top, bottom, band.Keep().sparse);
      band.base = DeferredPaint::kSparse;
      break;
  }
  // The base paints wait again; once done they are the band's `done`.
  d.kept_paints -= band.base_paints;
  band.base_paints = 0;
  if (band.kept) band.kept->done.clear();
  band.kind = DeferredPaint::kReal;
  --d.unreal;
}

// The pages of band k's lines are given back, with those it shares with the
// bands either side where those are not real either.
void ReleaseBand(BitmapObj& b, const DeferredPaint& d, size_t k) {
  size_t from = k, to = k;
  if (from > 0 && d.PagesGone(from - 1)) --from;
  if (d.PagesGone(to + 1)) ++to;
  const size_t stride = static_cast<size_t>(b.stride);
  b.pixels.Release(from * kBand * stride, static_cast<size_t>(BandBottom(b, to)) * stride);
}

// A real band gives its pixels back: to its base, the paints done on it
// waiting again before its own, when it kept one; packed otherwise, or left
// real if it packs badly. False when it stays real.
bool GiveBack(BitmapObj& b, DeferredPaint& d, size_t k) {
  Band& band = d.bands[k];
  const long long top = BandTop(k), bottom = BandBottom(b, k);
  if (band.base != DeferredPaint::kReal) {
    // The paints done, then those waiting; the waiting ones are already
    // free of paints later ones cover, so only the done ones are looked at.
    DeferredPaint::Band::Kept& kept = band.Keep();
    std::vector<std::uint32_t>& done = kept.done;
    const size_t was = done.size();
    if (!done.empty() && !band.list.empty()) {
      std::erase_if(done, [&](std::uint32_t slot) {
        const RECT& e = d.ops[slot].extent;
        const bool covered = std::any_of(band.list.begin(), band.list.end(), [&](std::uint32_t later) {
          const DeferredPaint::Op& op = d.ops[later];
          return op.opaque && CoveredInBand(e, op.extent, top, top + kBand);
        });
        if (covered) d.Release(slot);
        return covered;
      });
    }
    d.kept_paints -= was - done.size();
    band.base_paints = static_cast<std::uint32_t>(done.size());
    band.max_left = std::max(band.max_left, kept.done_max_left);
    done.insert(done.end(), band.list.begin(), band.list.end());
    band.list.swap(done);
    std::vector<std::uint32_t>().swap(done);
    band.kind = band.base;
    band.base = DeferredPaint::kReal;
  } else {
    const int lines = static_cast<int>(bottom - top);
    // The packed form takes as many bytes as it needs; a band that would
    // take more than half its bytes is left real.
    const std::size_t limit =
        static_cast<std::size_t>(lines) * static_cast<std::size_t>(b.width) * 2;
    if (!PackLines(b.row(static_cast<int>(top)), static_cast<std::size_t>(b.stride), b.width, lines,
                   limit, band.Keep().packed)) {
      band.DropBasePixels();
      band.unpackable = true;
      ++d.stuck;
      return false;
    }
    band.kind = DeferredPaint::kPacked;
  }
  ++d.unreal;
  if (band.rebuilt < 2) {
    ReleaseBand(b, d, k);
    return true;
  }
  // Needed again once already: its pages are held, the oldest held ones
  // given back past the most held.
  band.held = true;
  ++d.held;
  d.held_order.push_back(k);
  while (d.held > kHeldBands && !d.held_order.empty()) {
    const size_t j = d.held_order.front();
    d.held_order.pop_front();
    if (j >= d.bands.size() || !d.bands[j].held) continue;  // rebuilt since, or gone
    d.bands[j].held = false;
    --d.held;
    ReleaseBand(b, d, j);
  }
  if (d.held_order.size() > 4 * kHeldBands) {
    std::deque<size_t> still;
    for (size_t j : d.held_order)
      if (j < d.bands.size() && d.bands[j].held) still.push_back(j);
    d.held_order.swap(still);
  }
  return true;
}

// Gives back the pixels of the real bands needed least recently, but not
// first ... last (the bands being read), until no more are real than are
// kept real.
void GiveBackIdleBands(BitmapObj& b, DeferredPaint& d, size_t first, size_t last) {
  d.widest_read = std::max(d.widest_read, last - first + 1);
  const size_t keep = std::max(kRealBands, 2 * d.widest_read);
  const size_t total = BandCount(b);
  if (total <= keep || total - d.unreal - d.stuck <= keep) return;
  d.Size(total);
  // Each band tried is either given back or stuck, so the excess goes down
  // by one for each.
  size_t excess = total - d.unreal - d.stuck - keep;
  static thread_local std::vector<std::pair<std::uint64_t, size_t>> idle;
  idle.clear();
  for (size_t k = 0; k < total; ++k) {
    const Band& band = d.bands[k];
    if (band.kind != DeferredPaint::kReal || band.unpackable || (k >= first && k <= last)) continue;
    idle.emplace_back(band.used, k);
  }
  excess = std::min(excess, idle.size());
  std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(excess), idle.end());
  for (size_t i = 0; i < excess; ++i) GiveBack(b, d, idle[i].second);
}

// The pages of the bands first ... last about to be rebuilt (not real, and
// their pages not held), from the first such band to the last, are made
// present at once rather than a fault at a time.
void PopulateRebuilt(BitmapObj& b, const DeferredPaint& d, size_t first, size_t last) {
  while (first <= last && !d.PagesGone(first)) ++first;
  while (last > first && !d.PagesGone(last)) --last;
  if (first > last) return;
  const size_t stride = static_cast<size_t>(b.stride);
  b.pixels.Populate(static_cast<size_t>(BandTop(first)) * stride,
                    static_cast<size_t>(BandBottom(b, last)) * stride);
}

// Paints the paints of `list` in their order into the lines top ... bottom - 1.
void Replay(BitmapObj& b, const DeferredPaint& d, const std::vector<std::uint32_t>& list,
            long long top, long long bottom) {
  for (std::uint32_t slot : list) {
    const DeferredPaint::Op& op = d.ops[slot];
    if (op.is_fill) {
      FillRows(b, op.extent, top, bottom, op.value);
    } else if (op.pooled) {
      op.pooled->Paint(b, top, bottom);
    } else if (op.paint) {
      (*op.paint)(b, top, bottom);
    }
  }
}

void FlushBand(BitmapObj& b, DeferredPaint& d, size_t k) {
  Realise(b, d, k);
  Band& band = d.bands[k];
  if (band.list.empty()) return;
  if (band.unpackable) {  // painted again: may pack now
    band.unpackable = false;
    --d.stuck;
  }
  const long long top = BandTop(k), bottom = BandBottom(b, k);
  // The list is taken first: a replayed paint never records into this
  // bitmap, but the slots it frees must not be reused while it runs.
  std::vector<std::uint32_t> list;
  list.swap(band.list);
  Replay(b, d, list, top, bottom);
  if (band.base == DeferredPaint::kReal) {
    d.ReleaseAll(list);
  } else {
    // Done on the base: kept, unless too many are kept. A list is already
    // free of paints that later ones cover, so the first one done after the
    // base is taken as it is.
    DeferredPaint::Band::Kept& kept = band.Keep();
    d.kept_paints -= kept.done.size();
    if (kept.done.empty()) {
      kept.done.swap(list);
      kept.done_max_left = band.max_left;
    } else {
      for (std::uint32_t slot : list) AddToList(d, kept.done, kept.done_max_left, slot, top, nullptr);
    }
    d.kept_paints += kept.done.size();
    if (d.kept_paints > kKeptPaints || kept.done.size() > kKeptPaintsPerBand) ForgetBase(d, band);
  }
}

// A read from outside is served from the read window, leaving the bitmap's
// bands as they are, when most of the bands it asks for would otherwise be
// rebuilt for a look or two: rebuilt in place, a band's pixels are written
// to pages not touched for a while (or given back, each costing a fault)
// and read back, and it soon gives them back again (packing or keeping its
// paints) as other reads make theirs real; in the window, which serves one
// read after another, the pages of a list paged through once come and go a
// screen at a time. A band painted in the window lately counts as wanted:
// read again while a band made real by that read would still be real (the
// bands kept real over the most one read asks for, reads ago), it is worth
// its pages. A read of more bands than are kept real (not a screen) is not
// served so, which bounds the window.
bool ReadWindowOn = true;

bool UseWindow(const DeferredPaint& d, size_t first, size_t last) {
  if (!ReadWindowOn || last - first + 1 > kRealBands) return false;
  const size_t widest = std::max<size_t>(d.widest_read, last - first + 1);
  const std::uint64_t recent = std::max(kRealBands, 2 * widest) / widest;
  size_t cold = 0;
  for (size_t k = first; k <= last; ++k) {
    if (k < d.bands.size()) {
      const Band& band = d.bands[k];
      if (band.kind == DeferredPaint::kReal) continue;
      if (band.window_read != 0 && band.window_read + recent >= d.reads) continue;
    } else if (!d.InBlankTail(k)) {
      continue;  // real lines past the tail
    }
    ++cold;
  }
  return 2 * cold > last - first + 1;
}

// Whether band k is read from its own pixels even by a read through the
// window: real lines past the blank tail, a real band, or one with so long
// a list that it is made real (so that no list grows without bound however
// often it is read through the window).
bool ReadInPlace(const DeferredPaint& d, size_t k) {
  if (k >= d.bands.size()) return !d.InBlankTail(k);
  const Band& band = d.bands[k];
  return band.kind == DeferredPaint::kReal || band.list.size() > kKeptPaintsPerBand;
}

// Paints band k into the read window: a band read in place has its waiting
// paints done and its pixels copied; any other band gets its base there
// with its list painted over it, as Realise and FlushBand would give it in
// place, and is itself left as it was.
void PaintInWindow(BitmapObj& b, DeferredPaint& d, size_t k) {
  BitmapObj& w = d.window;
  const long long top = BandTop(k), bottom = BandBottom(b, k);
  const size_t width = static_cast<size_t>(b.width);
  if (ReadInPlace(d, k)) {
    if (k < d.bands.size()) FlushBand(b, d, k);
    for (long long y = top; y < bottom; ++y)
      std::copy_n(b.row(static_cast<int>(y)), width, w.row(static_cast<int>(y)));
    return;
  }
  if (k >= d.bands.size()) {  // the blank tail, which has no record
    for (long long y = top; y < bottom; ++y)
      FillWords(w.row(static_cast<int>(y)), width, d.tail_blank);
    return;
  }
  Band& band = d.bands[k];
  switch (band.kind) {
    case DeferredPaint::kBlank:
      for (long long y = top; y < bottom; ++y)
        FillWords(w.row(static_cast<int>(y)), width, band.blank);
      break;
    case DeferredPaint::kPacked:
      UnpackLines(band.kept->packed, w.row(static_cast<int>(top)),
                  static_cast<std::size_t>(b.stride), b.width, static_cast<int>(bottom - top));
      break;
    default:
      PutSparse(w, top, bottom, band.kept->sparse);
      break;
  }
  Replay(w, d, band.list, top, bottom);
  band.window_read = d.reads;
}

// Makes the read window the bitmap's shape for the lines from ... to - 1,
// its first row holding line `from`.
void ShapeWindow(BitmapObj& b, DeferredPaint& d, long long from, long long to) {
  BitmapObj& w = d.window;
  w.width = b.width;
  w.height = b.height;
  w.stride = b.stride;
  w.bpp = b.bpp;
  w.first_line = static_cast<int>(from);
  w.pixels.grow(static_cast<size_t>(to - from) * static_cast<size_t>(b.stride));
}

// A view of the window, its first row at line `from`, for reading the lines
// of the bitmap that it holds.
PixelView WindowView(const BitmapObj& b, DeferredPaint& d, long long from) {
  PixelView v = ViewOf(d.window);
  v.first_row = static_cast<int>(from);
  v.height = b.height;
  return v;
}

// The lines of a read from outside, cut to the bitmap, and the bands that
// hold them.
struct OutsideRead {
  long long top = 0, bottom = 0;
  size_t first = 0, last = 0;
};

// Counts a read from outside of the lines top ... bottom - 1 of a deferred
// bitmap; false when no line of the bitmap is asked for.
bool StartOutsideRead(BitmapObj& b, int top, int bottom, OutsideRead& r) {
  ++b.deferred->reads;
  r.top = std::clamp<long long>(top, 0, b.height);
  r.bottom = std::clamp<long long>(bottom, 0, b.height);
  if (r.bottom <= r.top) return false;
  r.first = static_cast<size_t>(r.top / kBand);
  r.last = static_cast<size_t>((r.bottom - 1) / kBand);
  return true;
}

// Paints the bands first ... last into the read window and returns a view
// of it, starting at the first line of the first band read (its first_row),
// so that only the lines of the bands read are in it.
PixelView ReadThroughWindow(BitmapObj& b, DeferredPaint& d, size_t first, size_t last) {
  const long long from = BandTop(first);
  ShapeWindow(b, d, from, BandBottom(b, last));
  for (size_t k = first; k <= last; ++k) PaintInWindow(b, d, k);
  return WindowView(b, d, from);
}

// Records a paint of the extent: `fill` sets the op of its slot (a free
// one, its fields at their defaults) before it joins the bands' lists.
template <typename Fill>
void Record(BitmapObj& b, const RECT& e, bool opaque, Fill fill) {
  DeferredPaint& d = *b.deferred;
  const size_t first = static_cast<size_t>(e.top / kBand);
  const size_t last = static_cast<size_t>((e.bottom - 1) / kBand);
  d.Size(last + 1);
  const std::uint32_t slot = d.NewOp();
  {
    DeferredPaint::Op& op = d.ops[slot];
    op.extent = e;
    op.opaque = opaque;
    op.refs = static_cast<int>(last - first + 1);
    fill(op);
  }
  for (size_t k = first; k <= last; ++k) {
    Band& band = d.bands[k];
    const std::uint32_t before = band.base_paints;
    AddToList(d, band.list, band.max_left, slot, BandTop(k), &band.base_paints);
    d.kept_paints -= before - band.base_paints;
  }
}

bool Empty(const RECT& e) { return e.left >= e.right || e.top >= e.bottom; }

}  // namespace

bool IsDeferred(const BitmapObj& b) { return b.deferred != nullptr; }

void FlushDeferred(BitmapObj& b) {
  if (!b.deferred) return;
  DeferredPaint& d = *b.deferred;
  const size_t n = d.Extent();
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
  PopulateRebuilt(b, d, first, last);
  for (size_t k = first; k <= last; ++k) FlushBand(b, d, k);
}

void FlushDeferredForWriting(BitmapObj& b, long long top, long long bottom) {
  if (!b.deferred) return;
  FlushDeferredRows(b, top, bottom);
  top = std::max<long long>(top, 0);
  bottom = std::min<long long>(bottom, b.height);
  DeferredPaint& d = *b.deferred;
  for (long long k = top / kBand; k * kBand < bottom && static_cast<size_t>(k) < d.bands.size();
       ++k)
    ForgetBase(d, d.bands[static_cast<size_t>(k)]);
}

void FlushDeferredForWriting(BitmapObj& b) {
  if (!b.deferred) return;
  FlushDeferred(b);
  for (Band& band : b.deferred->bands) ForgetBase(*b.deferred, band);
}

void MarkBlankLines(BitmapObj& b, long long top, long long bottom, std::uint32_t value) {
  if (!b.deferred) return;
  DeferredPaint& d = *b.deferred;
  bottom = std::min<long long>(bottom, b.height);
  const size_t first = static_cast<size_t>((std::max<long long>(top, 0) + kBand - 1) / kBand);
  const size_t total = BandCount(b);
  // Lines blank to the end of the image, past the bands made, stay unmade
  // (the tail): the bands from `first` on take the colour, those real until
  // now becoming blank. The bands before them are made first, in the state
  // they have, unless they are the tail already, in this colour.
  size_t made_to = total;
  if (bottom >= b.height && total > std::max(first, d.bands.size())) {
    made_to = std::max(first, d.bands.size());
    const bool tail_runs_on = d.blank_end >= made_to && d.tail_blank == value;
    if (!tail_runs_on) d.Size(made_to);
    d.unreal += total - std::min(total, std::max(made_to, d.blank_end));
    d.blank_end = total;
    d.tail_blank = value;
  } else {
    d.Size(total);
  }
  for (size_t k = first; k < made_to; ++k) {
    if (BandTop(k) >= bottom || BandBottom(b, k) > bottom) break;
    Band& band = d.bands[k];
    if (band.kind == DeferredPaint::kReal) {
      ForgetBase(d, band);
      ++d.unreal;
    } else {
      DropBasePaints(d, band);
    }
    band.kept.reset();  // nothing of the old base or its paints is left
    if (band.unpackable) {
      band.unpackable = false;
      --d.stuck;
    }
    band.kind = DeferredPaint::kBlank;
    band.blank = value;
  }
}

void RealLines(BitmapObj& b, long long top, long long bottom) {
  if (!b.deferred) return;
  top = std::max<long long>(top, 0);
  bottom = std::min<long long>(bottom, b.height);
  DeferredPaint& d = *b.deferred;
  for (long long k = top / kBand; k * kBand < bottom; ++k) {
    Realise(b, d, static_cast<size_t>(k));
    ForgetBase(d, d.bands[static_cast<size_t>(k)]);
  }
}

bool LinesReal(const BitmapObj& b, long long line) {
  if (!b.deferred) return true;
  const DeferredPaint& d = *b.deferred;
  const size_t k = static_cast<size_t>(line / kBand);
  if (k >= d.bands.size()) return !d.InBlankTail(k);
  return d.bands[k].kind == DeferredPaint::kReal;
}

bool LinesBlankWith(const BitmapObj& b, long long line, std::uint32_t value) {
  if (!b.deferred || line < 0) return false;
  const DeferredPaint& d = *b.deferred;
  const size_t k = static_cast<size_t>(line / kBand);
  if (d.InBlankTail(k)) return d.tail_blank == value;
  return k < d.bands.size() && d.bands[k].kind == DeferredPaint::kBlank &&
         d.bands[k].blank == value && d.bands[k].base_paints == 0;
}

int DeferredBandLines() { return kBand; }

DeferredBandState DeferredBand(const BitmapObj& b, long long line) {
  DeferredBandState s;
  if (!b.deferred || line < 0) return s;
  const DeferredPaint& d = *b.deferred;
  const size_t k = static_cast<size_t>(line / kBand);
  if (d.InBlankTail(k)) {
    s.kind = 'b';
    s.kept_paints = d.kept_paints;
    return s;
  }
  if (k >= d.bands.size()) return s;
  const Band& band = d.bands[k];
  static constexpr char kNames[] = {'r', 'b', 'p', 's'};
  s.kind = kNames[band.kind];
  s.base = kNames[band.base];
  s.waiting = band.list.size();
  s.done = band.kind == DeferredPaint::kReal ? band.DoneCount() : band.base_paints;
  size_t pixels = 0;
  static const std::vector<std::uint32_t> kNone;
  const std::vector<std::uint32_t>& sparse = band.kept ? band.kept->sparse : kNone;
  for (size_t i = 0; i + 4 <= sparse.size();) {
    const size_t n = static_cast<size_t>(sparse[i + 1] - sparse[i]) * sparse[i + 3];
    pixels += n;
    i += 4 + n;
  }
  s.sparse_pixels = pixels;
  s.kept_paints = d.kept_paints;
  return s;
}

void RecordPaint(BitmapObj& b, const RECT& extent, bool opaque, DeferredPainter paint) {
  if (Empty(extent)) return;
  Record(b, extent, opaque, [&](DeferredPaint::Op& op) {
    op.paint = std::make_unique<DeferredPainter>(std::move(paint));
  });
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
    const long long top = BandTop(k), bottom = top + kBand;
    const long long lt = std::max<long long>(top, r.top), lb = std::min<long long>(bottom, r.bottom);
    const std::vector<std::uint32_t>& list = d.bands[k].list;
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
// words beyond the width are never shown). A base kept for a band stays
// good too: the columns a wider bitmap gains are covered by the fill
// recorded for them, and what lies beyond the width is never shown.
void PrepareDeferredResize(BitmapObj& b, int width, int height) {
  (void)width;
  if (!b.deferred) return;
  DeferredPaint& d = *b.deferred;
  if (height >= b.height) return;
  const size_t cut = static_cast<size_t>(height / kBand);
  FlushBand(b, d, cut);
  for (size_t k = cut + 1; k < d.bands.size(); ++k) {
    Band& band = d.bands[k];
    if (band.kind == DeferredPaint::kReal) {
      ForgetBase(d, band);
    } else {
      --d.unreal;
      d.kept_paints -= band.base_paints;
    }
    if (band.unpackable) --d.stuck;
    if (band.held) --d.held;
    d.ReleaseAll(band.list);
  }
  // The blank tail past the new bottom goes too.
  const size_t tail_from = std::max(d.bands.size(), cut + 1);
  if (d.blank_end > tail_from) d.unreal -= d.blank_end - tail_from;
  d.blank_end = std::min(d.blank_end, cut + 1);
  if (d.bands.size() > cut + 1) d.bands.resize(cut + 1);
}

}  // namespace soft

using namespace soft;

void SetDeferredPainting(bool on) { DeferralOn = on; }
void soft::SetDeferredReadWindow(bool on) { ReadWindowOn = on; }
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
  for (Band& band : d.bands) {
    if (band.kind == DeferredPaint::kReal) ForgetBase(d, band);
    d.kept_paints -= band.base_paints;
    band.base_paints = 0;
    d.ReleaseAll(band.list);
  }
  MarkBlankLines(*b, 0, b->height, ForSurface(fill, b->bpp));
  return true;
}

PixelView LockBitmapRows(HBITMAP bitmap, int top, int bottom) {
  BitmapObj* b = FindAs<BitmapObj>(bitmap);
  if (!b) return {};
  OutsideRead r;
  if (!b->deferred || !StartOutsideRead(*b, top, bottom, r)) return ViewOf(*b);
  DeferredPaint& d = *b->deferred;
  // A read from outside: the bands not needed for a while give their pixels
  // back, all but the ones read, which the view is for.
  if (UseWindow(d, r.first, r.last)) {
    const PixelView v = ReadThroughWindow(*b, d, r.first, r.last);
    GiveBackIdleBands(*b, d, r.first, r.last);
    return v;
  }
  FlushDeferredRows(*b, r.top, r.bottom);
  GiveBackIdleBands(*b, d, r.first, r.last);
  return ViewOf(*b);
}

void ReadBitmapRows(HBITMAP bitmap, int top, int bottom, const RowsReader& take) {
  BitmapObj* b = FindAs<BitmapObj>(bitmap);
  if (!b) return;
  if (!b->deferred) {
    const int t = std::clamp(top, 0, b->height), bt = std::clamp(bottom, 0, b->height);
    if (bt > t) take(ViewOf(*b), t, bt);
    return;
  }
  OutsideRead r;
  if (!StartOutsideRead(*b, top, bottom, r)) return;
  DeferredPaint& d = *b->deferred;
  // As LockBitmapRows reads, a band at a time, so that each band's lines are
  // taken while they are fresh: the window holds one band.
  const bool window = UseWindow(d, r.first, r.last);
  if (!window) PopulateRebuilt(*b, d, r.first, r.last);
  for (size_t k = r.first; k <= r.last; ++k) {
    const int from = static_cast<int>(std::max(r.top, BandTop(k)));
    const int to = static_cast<int>(std::min(r.bottom, BandBottom(*b, k)));
    if (window && !ReadInPlace(d, k)) {
      ShapeWindow(*b, d, BandTop(k), BandBottom(*b, k));
      PaintInWindow(*b, d, k);
      take(WindowView(*b, d, BandTop(k)), from, to);
    } else {
      // (Through the window, real lines past the blank tail get no record.)
      if (!window || k < d.bands.size()) FlushBand(*b, d, k);
      take(ViewOf(*b), from, to);
    }
  }
  GiveBackIdleBands(*b, d, r.first, r.last);
}

}  // namespace bx::gdi
