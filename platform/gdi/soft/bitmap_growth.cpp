// Resizing a bitmap in place. A picture box that grows by one row at a time
// would otherwise copy its whole image on every step; keeping the storage and
// letting it grow geometrically makes a long run of small steps cost in
// proportion to the final size.
#include <algorithm>
#include <new>

#include "platform/gdi/soft/soft_gdi.h"
#include "platform/gdi/soft/soft_state.h"

namespace bx::gdi {

using soft::BitmapObj;

BOOL ResizeBitmap(HBITMAP bitmap, int width, int height, COLORREF fill) {
  BitmapObj* b = soft::FindAs<BitmapObj>(bitmap);
  if (!b || width <= 0 || height <= 0) return 0;
  if (static_cast<long long>(width) * height > soft::kMaxBitmapPixels) return 0;
  soft::PrepareDeferredResize(*b, width, height);
  const std::uint32_t value = soft::ForSurface(fill, b->bpp);
  const int old_width = b->width, old_height = b->height;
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
        std::fill(b->pixels.begin() + static_cast<size_t>(old_height) * stride, b->pixels.end(),
                  value);
      }
    } else {
      // Longer rows than the storage holds: every line is laid out again,
      // with room to widen further, each word written once (what is kept,
      // then the background).
      long long stride = std::max<long long>(width, 2LL * b->stride);
      if (stride * height > soft::kMaxBitmapPixels) stride = width;
      const size_t count = static_cast<size_t>(stride) * static_cast<size_t>(height);
      soft::PixelStore pixels;
      pixels.grow(count);
      const int keep_w = std::min(width, old_width), keep_h = std::min(height, old_height);
      for (int y = 0; y < height; ++y) {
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
  // The columns a wider bitmap gains on its old lines take the background.
  // Paints still waiting there (recorded while the bitmap was narrower or
  // before it narrowed) come first, so the fill is recorded after them.
  if (width > old_width) {
    const RECT gained{old_width, 0, width, std::min(height, old_height)};
    if (soft::IsDeferred(*b)) {
      soft::RecordFill(*b, gained, value);
    } else {
      for (int y = 0; y < gained.bottom; ++y)
        std::fill(b->row(y) + old_width, b->row(y) + width, value);
    }
  }
  soft::Trace("ResizeBitmap", 0, bitmap, static_cast<std::uint32_t>(width), 1);
  return 1;
}

std::size_t BitmapStorageBytes(HBITMAP bitmap) {
  const BitmapObj* b = soft::FindAs<BitmapObj>(bitmap);
  return b ? b->pixels.capacity() * sizeof(std::uint32_t) : 0;
}

}  // namespace bx::gdi
