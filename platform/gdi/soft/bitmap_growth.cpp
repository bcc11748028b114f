// Resizing a bitmap in place. A picture box that grows by one row at a time
// would otherwise copy its whole image on every step; keeping the storage and
// letting it grow geometrically makes a long run of small steps cost in
// proportion to the final size.
#include <algorithm>
#include <new>

#include "platform/gdi/soft/soft_gdi.h"
#include "platform/gdi/soft/soft_state.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace bx::gdi {

namespace soft {

namespace {

// Stores of at least this many bytes are mappings of their own.
constexpr std::size_t kMappedBytes = std::size_t{1} << 16;

std::size_t PageSize() {
#if defined(__linux__)
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
#else
  return 4096;
#endif
}

std::size_t MappedBytes(std::size_t words) {
  const std::size_t page = PageSize();
  return (std::max<std::size_t>(words, 1) * sizeof(std::uint32_t) + page - 1) / page * page;
}

}  // namespace

bool PixelStore::Map(std::size_t n) {
#if defined(__linux__)
  if (n * sizeof(std::uint32_t) < kMappedBytes) return false;
  void* p = mmap(nullptr, MappedBytes(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<std::uint32_t*>(p);
  capacity_ = n;
  mapped_ = true;
  return true;
#else
  (void)n;
  return false;
#endif
}

void PixelStore::Free() {
#if defined(__linux__)
  if (mapped_) {
    munmap(data_, MappedBytes(capacity_));
    data_ = nullptr;
    mapped_ = false;
    capacity_ = 0;
    return;
  }
#endif
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
}

void PixelStore::Reallocate(std::size_t n) {
#if defined(__linux__)
  if (mapped_ && n * sizeof(std::uint32_t) >= kMappedBytes) {
    void* p = mremap(data_, MappedBytes(capacity_), MappedBytes(n), MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::uint32_t*>(p);
    capacity_ = n;
    return;
  }
  if (mapped_ || n * sizeof(std::uint32_t) >= kMappedBytes) {
    // Into or out of a mapping of its own: the words kept are copied.
    PixelStore moved;
    if (!moved.Map(n)) {
      void* p = std::malloc(std::max<std::size_t>(n, 1) * sizeof(std::uint32_t));
      if (!p) throw std::bad_alloc();
      moved.data_ = static_cast<std::uint32_t*>(p);
      moved.capacity_ = n;
    }
    std::copy_n(data_, std::min(size_, n), moved.data_);
    moved.size_ = std::min(size_, n);
    swap(moved);
    return;
  }
#endif
  void* p = std::realloc(data_, std::max<std::size_t>(n, 1) * sizeof(std::uint32_t));
  if (!p) throw std::bad_alloc();
  data_ = static_cast<std::uint32_t*>(p);
  capacity_ = n;
}

void PixelStore::Release(std::size_t first, std::size_t last) {
#if defined(__linux__)
  if (!mapped_ || last <= first) return;
  const std::size_t page = PageSize();
  const auto base = reinterpret_cast<std::uintptr_t>(data_);
  const std::uintptr_t from = (base + first * sizeof(std::uint32_t) + page - 1) / page * page;
  const std::uintptr_t to = (base + last * sizeof(std::uint32_t)) / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
  (void)first;
  (void)last;
#endif
}

void PixelStore::Populate(std::size_t first, std::size_t last) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (!mapped_ || last <= first) return;
  const std::size_t page = PageSize();
  const auto base = reinterpret_cast<std::uintptr_t>(data_);
  const std::uintptr_t from = (base + first * sizeof(std::uint32_t)) / page * page;
  const std::uintptr_t to = (base + last * sizeof(std::uint32_t) + page - 1) / page * page;
  // A kernel without it refuses, and the pages come one fault at a time.
  madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)first;
  (void)last;
#endif
}

}  // namespace soft

using soft::BitmapObj;

BOOL ResizeBitmap(HBITMAP bitmap, int width, int height, COLORREF fill) {
  BitmapObj* b = soft::FindAs<BitmapObj>(bitmap);
  if (!b || width <= 0 || height <= 0) return 0;
  if (static_cast<long long>(width) * height > soft::kMaxBitmapPixels) return 0;
  soft::PrepareDeferredResize(*b, width, height);
  const std::uint32_t value = soft::ForSurface(fill, b->bpp);
  const int old_width = b->width, old_height = b->height;
  // A deferred bitmap's new lines are marked with the background rather
  // than written, but for those of the band holding its last line, whose
  // pixels are made real first, unless that band is all background too.
  const bool lazy = soft::IsDeferred(*b);
  const long long band = soft::DeferredBandLines();
  const bool blank_tail =
      lazy && height > old_height && soft::LinesBlankWith(*b, old_height - 1, value);
  const long long written_to =
      blank_tail ? old_height
      : lazy     ? std::min<long long>(height, (old_height + band - 1) / band * band)
                 : height;
  const long long blank_from = blank_tail ? (old_height - 1) / band * band : written_to;
  if (lazy && height > old_height && !blank_tail) soft::RealLines(*b, old_height - 1, old_height);
  try {
    if (width <= b->stride) {
      // The rows stay where they are, and only the end of the storage moves
      // (remapped rather than copied once it is large).
      const size_t stride = static_cast<size_t>(b->stride);
      const size_t count = stride * static_cast<size_t>(height);
      if (height <= old_height) {
        b->pixels.shrink(count);
      } else {
        b->pixels.grow(count);
        for (long long y = old_height; y < written_to; ++y)
          std::fill_n(b->row(static_cast<int>(y)), width, value);
      }
    } else {
      // Longer rows than the storage holds: every line is laid out again,
      // with room to widen further, each word written once (what is kept,
      // then the background); lines not yet real stay as they are.
      // Twice the room, or as much as the largest bitmap leaves at this
      // height: a tall image near the limit would otherwise be laid out
      // again for every column it gains.
      const long long most = soft::kMaxBitmapPixels / std::max(height, 1);
      const long long stride =
          std::max<long long>(width, std::min<long long>(2LL * b->stride, most));
      const size_t count = static_cast<size_t>(stride) * static_cast<size_t>(height);
      soft::PixelStore pixels;
      pixels.grow(count);
      const int keep_w = std::min(width, old_width), keep_h = std::min(height, old_height);
      for (int y = 0; y < height; ++y) {
        if (y < keep_h ? !soft::LinesReal(*b, y) : y >= written_to) continue;
        std::uint32_t* to = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
        const int kept = y < keep_h ? keep_w : 0;
        if (kept > 0) std::copy_n(b->row(y), kept, to);
        std::fill(to + kept, to + width, value);
      }
      b->pixels.swap(pixels);
      b->stride = static_cast<int>(stride);
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  b->width = width;
  b->height = height;
  if (lazy && height > written_to) soft::MarkBlankLines(*b, blank_from, height, value);
  // The columns a wider bitmap gains on its old lines take the background.
  // Paints still waiting there (recorded while the bitmap was narrower or
  // before it narrowed) come first, so the fill is recorded after them.
  if (width > old_width) {
    const RECT gained{old_width, 0, width, std::min(height, old_height)};
    if (lazy) {
      soft::RecordFill(*b, gained, value);
    } else {
      for (int y = 0; y < gained.bottom; ++y)
        std::fill(b->row(y) + old_width, b->row(y) + width, value);
    }
  }
  soft::Trace("ResizeBitmap", 0, bitmap, static_cast<std::uint32_t>(width), 1);
  return 1;
}

BitmapRoom BitmapStorageRoom(HBITMAP bitmap) {
  const BitmapObj* b = soft::FindAs<BitmapObj>(bitmap);
  if (!b || b->stride <= 0) return {};
  return {b->stride, static_cast<long long>(b->pixels.capacity() / static_cast<std::size_t>(b->stride))};
}

std::size_t BitmapStorageBytes(HBITMAP bitmap) {
  const BitmapObj* b = soft::FindAs<BitmapObj>(bitmap);
  return b && !b->pixels.mapped() ? b->pixels.capacity() * sizeof(std::uint32_t) : 0;
}

std::size_t BitmapMappedBytes(HBITMAP bitmap) {
  const BitmapObj* b = soft::FindAs<BitmapObj>(bitmap);
  return b && b->pixels.mapped() ? b->pixels.capacity() * sizeof(std::uint32_t) : 0;
}

}  // namespace bx::gdi
