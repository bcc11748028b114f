// The object tables behind the software drawing services. Internal to
// platform/gdi/soft: every other module goes through gdi.h and soft_gdi.h.
//
// All state lives in one process-wide table, used from the one thread that
// owns the control's window; there is no locking.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <new>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/soft/soft_gdi.h"

namespace bx::gdi::soft {

inline constexpr std::uint32_t kColorMask = 0x00FFFFFF;

// n words of `value` from `to`: through the C library's wide fill (which
// uses the widest stores the processor has) where a wide character is a
// word.
inline void FillWords(std::uint32_t* to, std::size_t n, std::uint32_t value) {
  if constexpr (sizeof(wchar_t) == sizeof(std::uint32_t)) {
    std::wmemset(reinterpret_cast<wchar_t*>(to), static_cast<wchar_t>(value), n);
  } else {
    std::fill(to, to + n, value);
  }
}
inline constexpr std::uint32_t kMonoWhite = 0x00FFFFFF;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
// The most pixels a bitmap may have, made or resized.
inline constexpr long long kMaxBitmapPixels = 1LL << 26;

struct DeferredPaint;  // deferred.cpp

// The words of a bitmap. It grows in place (a large store is a mapping of
// its own, which grows by remapping its pages rather than copying them);
// grow() leaves the new words for the caller to set, every other way in
// sets every word. Release() gives back the pages of words nobody needs.
class PixelStore {
 public:
  PixelStore() = default;
  PixelStore(const PixelStore& other) { *this = other; }
  PixelStore(PixelStore&& other) noexcept { swap(other); }
  PixelStore& operator=(const PixelStore& other) {
    if (this != &other) {
      Reallocate(other.size_);
      size_ = other.size_;
      std::copy(other.begin(), other.end(), begin());
    }
    return *this;
  }
  PixelStore& operator=(PixelStore&& other) noexcept {
    swap(other);
    return *this;
  }
  ~PixelStore() { Free(); }

  std::uint32_t* data() { return data_; }
  const std::uint32_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool mapped() const { return mapped_; }
  std::uint32_t* begin() { return data_; }
  std::uint32_t* end() { return data_ + size_; }
  const std::uint32_t* begin() const { return data_; }
  const std::uint32_t* end() const { return data_ + size_; }
  std::uint32_t& operator[](std::size_t i) { return data_[i]; }
  std::uint32_t operator[](std::size_t i) const { return data_[i]; }

  void assign(std::size_t n, std::uint32_t value) {
    if (value == 0 && n > capacity_) {
      // Fresh zeroed storage: a large block comes as untouched zero pages.
      Free();
      if (!Map(n)) {
        void* p = std::calloc(std::max<std::size_t>(n, 1), sizeof(std::uint32_t));
        if (!p) throw std::bad_alloc();
        data_ = static_cast<std::uint32_t*>(p);
        capacity_ = n;
      }
      size_ = n;
      return;
    }
    if (n > capacity_) Reallocate(n);
    size_ = n;
    if (value == 0) {
      std::memset(data_, 0, n * sizeof(std::uint32_t));
    } else {
      std::fill(begin(), end(), value);
    }
  }
  // n words; those past the old size are left unset. Throws std::bad_alloc.
  // The room grows by half again, but not past the largest bitmap.
  void grow(std::size_t n) {
    if (n > capacity_) {
      const std::size_t most = std::max(n, static_cast<std::size_t>(kMaxBitmapPixels));
      Reallocate(std::max(n, std::min(capacity_ + capacity_ / 2, most)));
    }
    size_ = n;
  }
  void shrink(std::size_t n) { size_ = std::min(n, size_); }
  void swap(PixelStore& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_, other.mapped_);
  }
  // The words first ... last - 1 will be set again before they are read:
  // the pages wholly among them are given back, where the store is mapped.
  void Release(std::size_t first, std::size_t last);
  // The words first ... last - 1 are about to be written: where the store is
  // mapped, the pages among them not present yet are made present in one
  // call, which costs far less than a page fault for each.
  void Populate(std::size_t first, std::size_t last);

 private:
  void Reallocate(std::size_t n);  // bitmap_growth.cpp
  bool Map(std::size_t n);         // a fresh zeroed mapping of n words, when n is large
  void Free();
  std::uint32_t* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
  bool mapped_ = false;
};

struct BitmapObj {
  int width = 0, height = 0;
  int bpp = 32;                       // 32 or 1
  // Rows of `stride` words (at least width; more after a bitmap widened, so
  // that widening again seldom moves the rows), row-major.
  int stride = 0;
  PixelStore pixels;                  // stride * height words
  Handle selected_in = 0;             // the memory DC holding it, 0 if none
  // Paints recorded but not yet rasterised (SetBitmapDeferred); null when
  // every paint goes straight to the pixels.
  std::shared_ptr<DeferredPaint> deferred;
  // The line the store's first row holds: 0, but for the read window of a
  // deferred bitmap (deferred.cpp), which holds a few of another bitmap's
  // lines and is painted with that bitmap's paints.
  int first_line = 0;
  std::uint32_t* row(int y) {
    return pixels.data() + static_cast<size_t>(y - first_line) * stride;
  }
  const std::uint32_t* row(int y) const {
    return pixels.data() + static_cast<size_t>(y - first_line) * stride;
  }
};

struct BrushObj {
  COLORREF color = 0;
  bool hollow = false;  // NULL_BRUSH paints nothing
};

struct PaletteObj {
  std::vector<COLORREF> entries;
};

struct FontInstance;  // text.cpp

struct FontObj {
  LOGFONTW logfont;
  std::shared_ptr<FontInstance> instance;  // resolved on first use
};

struct IconObj {
  int width = 0, height = 0;
  std::vector<std::uint32_t> mask;   // width * height, 0 or kMonoWhite (AND)
  std::vector<std::uint32_t> color;  // width * height (XOR), with alpha in the top byte
  bool has_color = false;            // false: a monochrome icon (XOR is black or white)
  bool has_alpha = false;            // some alpha byte is non-zero: blend by alpha
};

struct DCObj {
  bool screen = false;  // from GetDC(0), ended by ReleaseDC
  HBITMAP bitmap = 0;
  HBRUSH brush = 0;
  HFONT font = 0;
  HPALETTE palette = 0;
  COLORREF text_color = 0x000000;
  COLORREF bk_color = 0xFFFFFF;
  int bk_mode = OPAQUE;
  bool glyph_fallback = false;  // SetGlyphFallback
  // The clip rectangle (IntersectClipRect); without one, the whole bitmap.
  bool clipped = false;
  RECT clip;
};

// The part of `r` that a drawing through `dc` into `b` may change: within
// the bitmap and the DC's clip.
RECT ClipFor(const DCObj& dc, const BitmapObj& b, RECT r);

using Payload = std::variant<DCObj, BitmapObj, BrushObj, PaletteObj, FontObj, IconObj>;

struct Object {
  bool stock = false;
  Payload payload;
};

struct State {
  std::unordered_map<Handle, Object> objects;
  Handle next_handle = 0x00010000;  // counts up, so a deleted handle is not seen again soon
  COLORREF sys_colors[kSystemColorCount] = {};
  int metrics[100] = {};
  std::uint64_t realize_count = 0;
  std::function<void(const TraceCall&)> trace;
  HBITMAP screen_bitmap = 0;
  HBITMAP stock_bitmap = 0;  // the 1 x 1 monochrome bitmap of a new memory DC
  // The objects found last, by the low bits of their handles: drawing looks
  // the same few DCs and bitmaps up many times per call. The map's entries
  // do not move, so a cached entry stays valid until it is erased.
  static constexpr size_t kFindCache = 64;
  Handle cached_handle[kFindCache] = {};
  Object* cached_object[kFindCache] = {};
};

State& state();

// Stock handles are fixed small values above the system-colour brush range
// (FillRect takes COLOR_* + 1 as a brush, like Windows).
inline constexpr Handle kStockBase = 0x100;

Handle AddObject(Payload payload);
// Removes an object from the table (and from the lookup cache).
void EraseObject(Handle h);
Object* Find(Handle h);
template <typename T>
T* FindAs(Handle h) {
  Object* o = Find(h);
  return o ? std::get_if<T>(&o->payload) : nullptr;
}
DCObj* FindDC(Handle h);
// The bitmap selected into a DC, with every paint put off for it done, so
// that its pixels can be read and written directly.
BitmapObj* DCBitmap(const DCObj& dc);
// The same without doing the deferred paints: for the operations that
// record themselves or bring only the part they touch up to date.
BitmapObj* DCBitmapDeferred(const DCObj& dc);

// --- deferred painting (deferred.cpp) ----------------------------------------
// A bitmap marked deferred records the fills, texts and blits drawn into it
// and rasterises them, in their order, only when its pixels are read. The
// image is cut into bands of lines; each band keeps the paints that touch it,
// and a later opaque paint drops the earlier ones it covers within the band.
// Rasterising a band replays its paints clipped to the band.
bool IsDeferred(const BitmapObj& b);
void FlushDeferred(BitmapObj& b);                        // every band
void FlushDeferredRows(BitmapObj& b, long long top, long long bottom);  // bands touching the lines
// The same, before the caller writes to the pixels itself (a pixel write, a
// blit within the bitmap, a view handed out): the bands touched keep only
// their pixels, no longer the base and paints they could be rebuilt from.
void FlushDeferredForWriting(BitmapObj& b);
void FlushDeferredForWriting(BitmapObj& b, long long top, long long bottom);
PixelView ViewOf(BitmapObj& b);  // the bitmap's pixels as they are stored now
// A paint of the pixels [left, right) x [top, bottom), already clipped to the
// bitmap. `opaque` paints set every pixel of their rectangle whatever was
// there. `paint` draws the paint into the bitmap clipped to the given lines.
using DeferredPainter = std::function<void(BitmapObj&, long long top, long long bottom)>;
void RecordPaint(BitmapObj& b, const RECT& extent, bool opaque, DeferredPainter paint);
void RecordFill(BitmapObj& b, const RECT& extent, std::uint32_t value);
// A recorded paint whose data a pool of its kind keeps and hands out again
// (the keyed copies, the texts), so that recording costs no allocation once
// the pool holds some. The bitmap's record owns it until it is painted for
// the last time or dropped, then calls Release, which gives it back.
class PooledPainter {
 public:
  virtual void Paint(BitmapObj& b, long long top, long long bottom) const = 0;
  virtual void Release() = 0;

 protected:
  ~PooledPainter() = default;
};
// Records `paint` as RecordPaint does; an empty extent releases it at once.
void RecordPooled(BitmapObj& b, const RECT& extent, bool opaque, PooledPainter* paint);
// A pool of painters of one kind, never freed (a bitmap may give one back
// while the process ends). It keeps at most kKept painters for reuse.
template <typename T>
class PainterPool {
 public:
  static constexpr size_t kKept = 4096;
  T* Take() {
    if (free_.empty()) return new T;
    T* t = free_.back();
    free_.pop_back();
    return t;
  }
  void Give(T* t) {
    if (free_.size() >= kKept) {
      delete t;
    } else {
      free_.push_back(t);
    }
  }

 private:
  std::vector<T*> free_;
};
// When the latest paint touching the rectangle (clipped to the bitmap) is an
// opaque fill that covers it, sets *value to that fill's value (what every
// pixel there will hold) and returns true; otherwise returns false. Neither
// changes the pixels.
bool DeferredSolid(BitmapObj& b, const RECT& rect, std::uint32_t* value);
// Before a bitmap takes a new size: what the new size keeps stays recorded.
void PrepareDeferredResize(BitmapObj& b, int width, int height);
// The lines of a deferred bitmap hold real pixels only where they have been
// needed: lines a resize adds are one colour, kept as that colour until
// needed (MarkBlankLines, for whole bands); bands not needed for a while give
// their pages back, keeping what rebuilds them (their base and the paints
// done on it, or their pixels packed, band_pack.h). RealLines makes the lines
// top ... bottom - 1 real without doing their paints, for the caller to
// write to; LinesReal tells.
void MarkBlankLines(BitmapObj& b, long long top, long long bottom, std::uint32_t value);
void RealLines(BitmapObj& b, long long top, long long bottom);
bool LinesReal(const BitmapObj& b, long long line);
bool LinesBlankWith(const BitmapObj& b, long long line, std::uint32_t value);
int DeferredBandLines();
// What the band holding a line keeps, for tests: its kind ('r' real pixels,
// 'b' one colour, 'p' packed, 's' only the pixels its paints leave
// uncovered), for a real band the base kept to rebuild it from ('r' for
// none), the paints waiting, the paints done on its base (of a band not
// real: those at the front of the waiting ones), the pixels of its sparse
// base, and the paints kept that way over the whole bitmap.
struct DeferredBandState {
  char kind = 'r', base = 'r';
  size_t waiting = 0, done = 0, sparse_pixels = 0, kept_paints = 0;
};
DeferredBandState DeferredBand(const BitmapObj& b, long long line);
// Whether a read from outside may be served from the read window (on unless
// a test turns it off to look at how bands are rebuilt in place).
void SetDeferredReadWindow(bool on);

// Reports a call to the trace sink, when one is set (every drawing call
// asks, so the question is answered inline).
extern bool tracing;
void TraceCalled(const char* name, Handle dc, Handle object, std::uint32_t value,
                 std::uint32_t result);
inline void Trace(const char* name, Handle dc, Handle object, std::uint32_t value,
                  std::uint32_t result) {
  if (tracing) TraceCalled(name, dc, object, value, result);
}

// The colour a solid colour turns into on a monochrome surface: white when
// its luminance is at least half, black otherwise.
std::uint32_t ToMono(COLORREF color);
// A colour as stored on a surface of the given depth.
inline std::uint32_t ForSurface(COLORREF color, int bpp) {
  return bpp == 1 ? ToMono(color) : (color & kColorMask);
}
// The pattern colour a brush gives (system-colour brushes included).
bool BrushColor(HBRUSH brush, COLORREF* color);

}  // namespace bx::gdi::soft
