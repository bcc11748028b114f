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
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  try {
    if (width == b->width) {
      // Same row length: the rows stay where they are, and only the end of
      // the storage moves (remapped rather than copied once it is large).
      const int old_height = b->height;
      if (height <= old_height) {
        b->pixels.shrink(count);
      } else {
        b->pixels.grow(count);
        std::fill(b->pixels.begin() + static_cast<size_t>(old_height) * width, b->pixels.end(),
                  value);
      }
    } else {
      // A new row length: every line is laid out again, each word written
      // once (what is kept, then the background).
      soft::PixelStore pixels;
      pixels.grow(count);
      const int keep_w = std::min(width, b->width), keep_h = std::min(height, b->height);
      for (int y = 0; y < height; ++y) {
        std::uint32_t* to = pixels.data() + static_cast<size_t>(y) * width;
        const int kept = y < keep_h ? keep_w : 0;
        if (kept > 0) std::copy_n(b->row(y), kept, to);
        std::fill(to + kept, to + width, value);
      }
      b->pixels.swap(pixels);
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  b->width = width;
  b->height = height;
  soft::Trace("ResizeBitmap", 0, bitmap, static_cast<std::uint32_t>(width), 1);
  return 1;
}

std::size_t BitmapStorageBytes(HBITMAP bitmap) {
  const BitmapObj* b = soft::FindAs<BitmapObj>(bitmap);
  return b ? b->pixels.capacity() * sizeof(std::uint32_t) : 0;
}

}  // namespace bx::gdi
