// Device contexts, bitmaps, brushes, palettes and the system tables of the
// software drawing services.
//
// Decisions where Windows leaves the behaviour open or depends on hardware:
// - Handles count up from 0x10000 and are never handed out twice in a
//   process, so a stale handle always fails harmlessly instead of reaching
//   a newer object.
// - GetDC(0) makes a new screen DC each time (counted until ReleaseDC); all
//   of them draw on one 32-bit screen surface of the initial screen size.
//   GetDC of any other window fails: windows belong to the host container.
// - A new memory DC holds the stock 1 x 1 monochrome bitmap, the white stock
//   brush, the stock font (MS Sans Serif, 11 pixels, see docs/fonts.md), the
//   default palette, black text on a white, opaque background.
// - Deleting an object that is selected into a DC fails (FALSE) and keeps
//   it; deleting a stock object succeeds and does nothing.
// - A bitmap is selected into at most one DC at a time; selecting it into a
//   second one fails. Palettes are selected with SelectPalette only.
// - Bitmaps are limited to 2^26 pixels (256 MB); larger requests fail.
// - Palettes change no pixel (every surface has 32 bits); RealizePalette
//   only counts its calls and returns 0.
#include <algorithm>
#include <cstring>

#include "platform/gdi/soft/soft_state.h"

namespace bx::gdi {
namespace soft {
namespace {

// Both bitmap handles lie just past the 32 indexes that GetStockObject accepts, so no index passed
// to it can return them.
constexpr Handle kStockBitmapHandle = kStockBase + 32;
constexpr Handle kScreenBitmapHandle = kStockBase + 33;

// The classic Windows scheme, indexes 0 ... 30.
constexpr COLORREF kClassicColors[kSystemColorCount] = {
    RGB(192, 192, 192),  // 0  scroll bar
    RGB(0, 128, 128),    // 1  desktop
    RGB(0, 0, 128),      // 2  active caption
    RGB(128, 128, 128),  // 3  inactive caption
    RGB(192, 192, 192),  // 4  menu
    RGB(255, 255, 255),  // 5  window
    RGB(0, 0, 0),        // 6  window frame
    RGB(0, 0, 0),        // 7  menu text
    RGB(0, 0, 0),        // 8  window text
    RGB(255, 255, 255),  // 9  caption text
    RGB(192, 192, 192),  // 10 active border
    RGB(192, 192, 192),  // 11 inactive border
    RGB(128, 128, 128),  // 12 application workspace
    RGB(0, 0, 128),      // 13 highlight
    RGB(255, 255, 255),  // 14 highlight text
    RGB(192, 192, 192),  // 15 button face
    RGB(128, 128, 128),  // 16 button shadow
    RGB(128, 128, 128),  // 17 grey text
    RGB(0, 0, 0),        // 18 button text
    RGB(192, 192, 192),  // 19 inactive caption text
    RGB(255, 255, 255),  // 20 button highlight
    RGB(0, 0, 0),        // 21 3-D dark shadow
    RGB(192, 192, 192),  // 22 3-D light
    RGB(0, 0, 0),        // 23 tooltip text
    RGB(255, 255, 225),  // 24 tooltip background
    RGB(192, 192, 192),  // 25 (unused by Windows)
    RGB(0, 0, 255),      // 26 hot-tracked item
    RGB(16, 132, 208),   // 27 active caption gradient
    RGB(181, 181, 181),  // 28 inactive caption gradient
    RGB(0, 0, 128),      // 29 menu highlight
    RGB(192, 192, 192),  // 30 menu bar
};

// Fills a table that must hold 100 ints, the same bound that GetSystemMetrics and
// SetSystemMetricValue check. It clears the table first, so an index without a value here reads as
// 0.
void DefaultMetrics(int* m) {
  std::fill(m, m + 100, 0);
  m[SM_CXSCREEN] = 1024;
  m[SM_CYSCREEN] = 768;
  m[SM_CXVSCROLL] = 17;
  m[SM_CYHSCROLL] = 17;
  m[4] = 18;   // caption height
  m[5] = 1;    // border
  m[6] = 1;
  m[7] = 3;    // dialog frame
  m[8] = 3;
  m[SM_CYVTHUMB] = 17;
  m[SM_CXHTHUMB] = 17;
  m[SM_CXICON] = 32;
  m[SM_CYICON] = 32;
  m[13] = 32;  // cursor
  m[14] = 32;
  m[15] = 19;  // menu bar
  m[SM_CYVSCROLL] = 17;
  m[SM_CXHSCROLL] = 17;
  m[32] = 4;   // sizing frame
  m[33] = 4;
  m[36] = 4;   // double-click rectangle
  m[37] = 4;
  m[49] = 16;  // small icon
  m[50] = 16;
}

// Steps of 51 take each cube channel from 0 to 255 in 6 levels, which gives 216 entries.
std::vector<COLORREF> HalftoneEntries() {
  // A 6 x 6 x 6 colour cube and 40 further greys: 256 entries.
  std::vector<COLORREF> e;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) e.push_back(RGB(r * 51, g * 51, b * 51));
  for (int i = 1; i <= 40; ++i) {
    // The divisor 41 keeps the ramp off both ends, since the cube already has black and white: i =
    // 1 gives 6 and i = 40 gives 248. No value equals one of the cube's own greys either; around
    // 51, for example, the ramp goes from 49 to 55.
    int v = i * 255 / 41;
    e.push_back(RGB(v, v, v));
  }
  return e;
}

std::vector<COLORREF> DefaultPaletteEntries() {
  return {RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),
          RGB(0, 0, 128),     RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192),
          RGB(192, 220, 192), RGB(166, 202, 240), RGB(255, 251, 240), RGB(160, 160, 164),
          RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),     RGB(255, 255, 0),
          RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};
}

// A negative height asks for a character height of 11 pixels instead of a cell height. The copy of
// the name runs to the end of the array, so it includes the terminating zero.
LOGFONTW StockLogFont() {
  LOGFONTW lf;
  lf.lfHeight = -11;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = ANSI_CHARSET;
  const char16_t name[] = u"MS Sans Serif";
  std::copy(std::begin(name), std::end(name), lf.lfFaceName);
  return lf;
}

// Stores an object under a fixed handle without touching the handle counter. The stock flag makes
// DeleteObject leave it alone and LiveObjectCount skip it.
void AddStock(State& s, Handle h, Payload payload) {
  s.objects.emplace(h, Object{true, std::move(payload)});
}

// Runs while the static in state() is still being initialised, so nothing called from here may
// call state(). That is why AddStock and DefaultMetrics receive their target as an argument.
std::unique_ptr<State> MakeState() {
  auto s = std::make_unique<State>();
  std::copy(std::begin(kClassicColors), std::end(kClassicColors), s->sys_colors);
  DefaultMetrics(s->metrics);
  AddStock(*s, kStockBase + WHITE_BRUSH, BrushObj{RGB(255, 255, 255), false});
  AddStock(*s, kStockBase + LTGRAY_BRUSH, BrushObj{RGB(192, 192, 192), false});
  AddStock(*s, kStockBase + GRAY_BRUSH, BrushObj{RGB(128, 128, 128), false});
  AddStock(*s, kStockBase + DKGRAY_BRUSH, BrushObj{RGB(64, 64, 64), false});
  AddStock(*s, kStockBase + BLACK_BRUSH, BrushObj{RGB(0, 0, 0), false});
  AddStock(*s, kStockBase + NULL_BRUSH, BrushObj{0, true});
  AddStock(*s, kStockBase + SYSTEM_FONT, FontObj{StockLogFont(), nullptr});
  AddStock(*s, kStockBase + DEFAULT_GUI_FONT, FontObj{StockLogFont(), nullptr});
  AddStock(*s, kStockBase + DEFAULT_PALETTE, PaletteObj{DefaultPaletteEntries()});
  BitmapObj one;
  one.width = one.height = one.stride = 1;
  one.bpp = 1;
  // Pixels take one 32-bit word each at either depth, so even this monochrome bitmap needs a whole
  // word.
  one.pixels.assign(1, 0);
  AddStock(*s, kStockBitmapHandle, std::move(one));
  s->stock_bitmap = kStockBitmapHandle;
  return s;
}

// Widens before multiplying, because a size such as 65536 x 65536 would overflow an int before it
// could be compared with the limit.
long long PixelCount(int width, int height) {
  return static_cast<long long>(width) * static_cast<long long>(height);
}

// Common path for creating bitmaps, with all pixels set to 0. The stride counts pixels, not bytes.
// A zero width or height would pass the check and give a bitmap with no pixels, so callers deal
// with zero sizes first.
HBITMAP NewBitmap(int width, int height, int bpp) {
  if (width < 0 || height < 0 || PixelCount(width, height) > kMaxBitmapPixels) return 0;
  BitmapObj b;
  b.width = width;
  b.stride = width;
  b.height = height;
  b.bpp = bpp;
  b.pixels.assign(static_cast<size_t>(PixelCount(width, height)), 0);
  return AddObject(std::move(b));
}

// Looks through every live object for a DC that holds the handle, so the cost grows with the
// number of objects. Brushes, fonts and palettes need this scan because they may be in several DCs
// at once; DeleteObject tests bitmaps by selected_in instead.
bool SelectedAnywhere(Handle h) {
  for (auto& [handle, obj] : state().objects) {
    if (const auto* dc = std::get_if<DCObj>(&obj.payload)) {
      if (dc->brush == h || dc->font == h || dc->palette == h || dc->bitmap == h) return true;
    }
  }
  return false;
}

}  // namespace

// The first call builds the tables and the stock objects; later calls return the same instance.
State& state() {
  static std::unique_ptr<State> s = MakeState();
  return *s;
}

// Takes over the payload and returns its new handle. Zero is the failure value throughout, so the
// counter must never stay at 0.
Handle AddObject(Payload payload) {
  State& s = state();
  Handle h = s.next_handle++;
  if (s.next_handle == 0) s.next_handle = 0x00010000;  // after 4 billion objects
  s.objects.emplace(h, Object{false, std::move(payload)});
  return h;
}

// Looks in a small cache before the map. Each handle has one possible slot, h % kFindCache, and
// two handles that share a slot displace each other. The cached pointers rely on map entries
// keeping their address while other objects are added or erased. Failed lookups are not cached.
Object* Find(Handle h) {
  if (h == 0) return nullptr;
  State& s = state();
  const size_t slot = h % State::kFindCache;
  if (s.cached_handle[slot] == h) return s.cached_object[slot];
  auto it = s.objects.find(h);
  if (it == s.objects.end()) return nullptr;
  s.cached_handle[slot] = h;
  s.cached_object[slot] = &it->second;
  return &it->second;
}

// Ends an object; pointers obtained from Find or FindAs for this handle are dangling afterwards.
void EraseObject(Handle h) {
  State& s = state();
  const size_t slot = h % State::kFindCache;
  // The slot must be emptied along with the map entry, or Find would go on returning a pointer to
  // the erased object. The slot may belong to another handle by now, and then it stays.
  if (s.cached_handle[slot] == h) {
    s.cached_handle[slot] = 0;
    s.cached_object[slot] = nullptr;
  }
  s.objects.erase(h);
}

DCObj* FindDC(Handle h) { return FindAs<DCObj>(h); }

// Calls FlushDeferredForWriting before handing out the bitmap, so this is the variant for code
// that touches pixels. Null if the DC's bitmap handle finds no bitmap.
BitmapObj* DCBitmap(const DCObj& dc) {
  BitmapObj* b = FindAs<BitmapObj>(dc.bitmap);
  if (b) FlushDeferredForWriting(*b);
  return b;
}

// Skips the flush. Suitable only for fields such as bpp and selected_in, not for reading or
// writing pixels.
BitmapObj* DCBitmapDeferred(const DCObj& dc) { return FindAs<BitmapObj>(dc.bitmap); }

// SetTraceSink keeps this equal to whether a sink is installed.
bool tracing = false;

void TraceCalled(const char* name, Handle dc, Handle object, std::uint32_t value,
                 std::uint32_t result) {
  State& s = state();
  if (s.trace) s.trace(TraceCall{name, dc, object, value, result});
}

// The weights add up to 100, so the threshold is scaled by 100 and no division is needed. Pure
// green gives 15045 and turns white, pure red gives 7650 and turns 0. A grey of 128 is exactly on
// the limit and counts as white.
std::uint32_t ToMono(COLORREF color) {
  int lum = GetRValue(color) * 30 + GetGValue(color) * 59 + GetBValue(color) * 11;
  return lum >= 128 * 100 ? kMonoWhite : 0;
}

// Finds the colour to paint with. Returns false for a hollow brush or a handle that is no brush,
// and then leaves *color untouched.
bool BrushColor(HBRUSH brush, COLORREF* color) {
  // Like Windows, COLOR_* + 1 stands for the brush of that system colour.
  if (brush >= 1 && brush <= static_cast<Handle>(kSystemColorCount)) {
    *color = GetSysColor(static_cast<int>(brush) - 1);
    return true;
  }
  const BrushObj* b = FindAs<BrushObj>(brush);
  if (!b || b->hollow) return false;
  *color = b->color & kColorMask;
  return true;
}

}  // namespace soft

using namespace soft;

// --- system tables -----------------------------------------------------------

int GetSystemMetrics(int index) {
  if (index < 0 || index >= 100) return 0;
  return state().metrics[index];
}

// An index out of range gives 0, which a caller cannot tell from black.
COLORREF GetSysColor(int index) {
  if (index < 0 || index >= kSystemColorCount) return 0;
  return state().sys_colors[index];
}

namespace {
// Runs before the table is written, so the hook can still read the old values. Null means no hook.
void (*before_system_change)() = nullptr;
void BeforeSystemChange() {
  if (before_system_change) before_system_change();
}
}  // namespace

// Holds one hook at a time: a new one replaces the old, and null removes it.
void SetBeforeSystemChange(void (*hook)()) { before_system_change = hook; }

void SetSysColorValue(int index, COLORREF rgb) {
  // Checked before the hook runs, so a rejected index has no effect at all.
  if (index < 0 || index >= kSystemColorCount) return;
  BeforeSystemChange();
  state().sys_colors[index] = rgb & kColorMask;
}

void ResetSysColors() {
  BeforeSystemChange();
  std::copy(std::begin(kClassicColors), std::end(kClassicColors), state().sys_colors);
}

void SetSystemMetricValue(int index, int value) {
  if (index < 0 || index >= 100) return;
  BeforeSystemChange();
  state().metrics[index] = value;
}

void ResetSystemMetrics() { DefaultMetrics(state().metrics); }

HGDIOBJ GetStockObject(int index) {
  Handle h = kStockBase + static_cast<Handle>(index);
  // The range test comes first and stops Find from seeing a handle outside the stock range. An
  // index in range for which no object was made also gives 0.
  return (index >= 0 && index < 32 && Find(h)) ? h : 0;
}

// --- device contexts -----------------------------------------------------------

HDC GetDC(HWND window) {
  State& s = state();
  HDC result = 0;
  if (window == 0) {
    // The shared surface is made on first use, from the metrics at that moment. Changing the
    // screen metrics later alters what GetSystemMetrics and GetDeviceCaps answer, but does not
    // resize this surface. The lower bound of 1 keeps it from being empty.
    if (s.screen_bitmap == 0) {
      BitmapObj screen;
      screen.width = screen.stride = std::max(1, s.metrics[SM_CXSCREEN]);
      screen.height = std::max(1, s.metrics[SM_CYSCREEN]);
      screen.bpp = 32;
      screen.pixels.assign(static_cast<size_t>(PixelCount(screen.width, screen.height)), 0);
      // Being stock, the surface survives DeleteObject and stays out of LiveObjectCount.
      AddStock(s, kScreenBitmapHandle, std::move(screen));
      s.screen_bitmap = kScreenBitmapHandle;
    }
    DCObj dc;
    dc.screen = true;
    dc.bitmap = s.screen_bitmap;
    dc.brush = kStockBase + WHITE_BRUSH;
    dc.font = kStockBase + SYSTEM_FONT;
    dc.palette = kStockBase + DEFAULT_PALETTE;
    result = AddObject(dc);
  }
  Trace("GetDC", result, window, 0, result);
  return result;
}

// Ends screen DCs only; memory DCs belong to DeleteDC. The window goes to the trace and is not
// compared with anything.
int ReleaseDC(HWND window, HDC dc) {
  DCObj* d = FindDC(dc);
  int result = 0;
  if (d && d->screen) {
    EraseObject(dc);
    result = 1;
  }
  Trace("ReleaseDC", dc, window, 0, static_cast<std::uint32_t>(result));
  return result;
}

// The model is only checked, and 0 is accepted. None of its selected objects or colours carry over
// to the new DC.
HDC CreateCompatibleDC(HDC model) {
  HDC result = 0;
  if (model == 0 || FindDC(model)) {
    DCObj dc;
    dc.bitmap = state().stock_bitmap;
    dc.brush = kStockBase + WHITE_BRUSH;
    dc.font = kStockBase + SYSTEM_FONT;
    dc.palette = kStockBase + DEFAULT_PALETTE;
    result = AddObject(dc);
  }
  Trace("CreateCompatibleDC", result, model, 0, result);
  return result;
}

BOOL DeleteDC(HDC dc) {
  DCObj* d = FindDC(dc);
  BOOL result = 0;
  if (d && !d->screen) {
    // The bitmap must be released before the DC goes. Otherwise selected_in would keep naming a
    // dead DC, and the bitmap could be neither deleted nor selected into another one.
    if (BitmapObj* b = DCBitmapDeferred(*d)) {  // no pixel is read
      if (b->selected_in == dc) b->selected_in = 0;
    }
    EraseObject(dc);
    result = 1;
  }
  Trace("DeleteDC", dc, 0, 0, static_cast<std::uint32_t>(result));
  return result;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  HBITMAP result = 0;
  if (DCObj* d = FindDC(dc)) {
    const BitmapObj* current = DCBitmapDeferred(*d);  // only its depth is read
    // The depth follows the bitmap now in the DC. A fresh memory DC holds the monochrome stock
    // bitmap and so yields 1-bit bitmaps; pass a screen DC to get 32 bits.
    bool mono = !d->screen && current && current->bpp == 1;
    // Windows answers a zero size with a 1 x 1 monochrome bitmap.
    if (width == 0 || height == 0)
      result = NewBitmap(1, 1, 1);
    else
      result = NewBitmap(width, height, mono ? 1 : 32);
  }
  // Packs the size into one word, width in the upper half: 640 x 480 becomes 0x028001E0. Sizes
  // above 65535 lose their upper bits in the trace only.
  Trace("CreateCompatibleBitmap", dc, result,
        static_cast<std::uint32_t>(width) << 16 | (static_cast<std::uint32_t>(height) & 0xFFFF),
        result);
  return result;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel,
                     const void* bits) {
  HBITMAP result = 0;
  // Other depths or plane counts give 0.
  if (planes == 1 && (bits_per_pixel == 1 || bits_per_pixel == 32)) {
    if (width == 0 || height == 0) {
      result = NewBitmap(1, 1, 1);
    } else {
      result = NewBitmap(width, height, static_cast<int>(bits_per_pixel));
      // If NewBitmap refused the size, the lookup finds nothing and the source is not read.
      BitmapObj* b = FindAs<BitmapObj>(result);
      if (b && bits) {
        const auto* src = static_cast<const std::uint8_t*>(bits);
        if (bits_per_pixel == 1) {
          // Rows of 1-bit pixels, most significant bit first, padded to 16 bits.
          size_t row_bytes = static_cast<size_t>((width + 15) / 16) * 2;
          // A row 17 pixels wide takes (17 + 15) / 16 * 2 = 4 bytes. Pixel 9 of a row is bit 0x40
          // of its byte 1. Each bit is expanded to a full pixel word.
          for (int y = 0; y < height; ++y) {
            const std::uint8_t* r = src + row_bytes * static_cast<size_t>(y);
            std::uint32_t* out = b->row(y);
            for (int x = 0; x < width; ++x)
              out[x] = (r[x >> 3] & (0x80 >> (x & 7))) ? kMonoWhite : 0;
          }
        } else {
          // Windows order: bytes blue, green, red, alpha.
          for (size_t i = 0; i < b->pixels.size(); ++i) {
            // Swaps red and blue to reach COLORREF order: the bytes 10 20 30 00 (hex) become
            // 0x00102030. Rows of 32-bit pixels have no padding, so one loop covers the whole
            // bitmap. Reading single bytes makes the source's alignment irrelevant.
            const std::uint8_t* p = src + i * 4;
            b->pixels[i] = static_cast<std::uint32_t>(p[2]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                           (static_cast<std::uint32_t>(p[0]) << 16) |
                           (static_cast<std::uint32_t>(p[3]) << 24);
          }
        }
      }
    }
  }
  Trace("CreateBitmap", 0, result, bits_per_pixel, result);
  return result;
}

// Replaces the DC's object of the same kind and returns the old one, which callers keep in order
// to restore it. The result is 0 and the DC is unchanged on failure, and also for palettes, DCs
// and icons.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  HGDIOBJ previous = 0;
  DCObj* d = FindDC(dc);
  Object* o = Find(object);
  if (d && o) {
    if (auto* b = std::get_if<BitmapObj>(&o->payload)) {
      // Selecting a bitmap again into the DC that already holds it is allowed.
      bool free_here = o->stock || b->selected_in == 0 || b->selected_in == dc;
      // Screen DCs keep their shared surface. That surface is a stock object and would pass
      // free_here, so it has to be excluded by handle.
      if (!d->screen && free_here && object != state().screen_bitmap) {
        previous = d->bitmap;
        // The old bitmap is released before the new one is marked, since both may be the same. In
        // the other order, selecting a bitmap again would leave it with selected_in at 0, and
        // DeleteObject could then erase it while in use.
        if (BitmapObj* old = DCBitmapDeferred(*d)) {  // no pixel is read
          if (old->selected_in == dc) old->selected_in = 0;
        }
        d->bitmap = object;
        // Stock bitmaps are never marked, because many memory DCs hold the 1 x 1 bitmap at the
        // same time.
        if (!o->stock) b->selected_in = dc;
      }
    } else if (std::holds_alternative<BrushObj>(o->payload)) {
      previous = d->brush;
      d->brush = object;
    } else if (std::holds_alternative<FontObj>(o->payload)) {
      previous = d->font;
      d->font = object;
    }
  }
  Trace("SelectObject", dc, object, 0, previous);
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  Object* o = Find(object);
  BOOL result = 0;
  if (o) {
    if (o->stock) {
      result = 1;
    } else if (std::holds_alternative<DCObj>(o->payload) ||
               std::holds_alternative<IconObj>(o->payload)) {
      result = 0;  // DeleteDC, ReleaseDC and DestroyIcon end those
    } else if (auto* b = std::get_if<BitmapObj>(&o->payload)) {
      // The owner field answers this without a search; SelectObject and DeleteDC must keep it
      // correct.
      if (b->selected_in == 0) {
        EraseObject(object);
        result = 1;
      }
    } else if (!SelectedAnywhere(object)) {
      EraseObject(object);
      result = 1;
    }
  }
  Trace("DeleteObject", 0, object, 0, static_cast<std::uint32_t>(result));
  return result;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  const DCObj* d = FindDC(dc);
  if (!d) return 0;
  switch (type) {
    case OBJ_BITMAP: return d->bitmap;
    case OBJ_BRUSH: return d->brush;
    case OBJ_FONT: return d->font;
    case OBJ_PAL: return d->palette;
    default: return 0;
  }
}

// --- palettes --------------------------------------------------------------------

HPALETTE CreateHalftonePalette(HDC dc) {
  HPALETTE result = 0;
  // The caller owns the palette and frees it with DeleteObject, which refuses while a DC still
  // holds it.
  if (dc == 0 || FindDC(dc)) result = AddObject(PaletteObj{HalftoneEntries()});
  Trace("CreateHalftonePalette", dc, result, 0, result);
  return result;
}

// Returns 0 and keeps the current palette if either handle is of the wrong kind. The background
// flag has no effect beyond the trace.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL force_background) {
  HPALETTE previous = 0;
  DCObj* d = FindDC(dc);
  if (d && FindAs<PaletteObj>(palette)) {
    previous = d->palette;
    d->palette = palette;
  }
  Trace("SelectPalette", dc, palette, static_cast<std::uint32_t>(force_background), previous);
  return previous;
}

UINT RealizePalette(HDC dc) {
  UINT result = 0xFFFFFFFF;  // GDI_ERROR
  // Only calls with a valid DC are counted.
  if (FindDC(dc)) {
    ++state().realize_count;
    result = 0;
  }
  Trace("RealizePalette", dc, FindDC(dc) ? FindDC(dc)->palette : 0, 0, result);
  return result;
}

std::uint64_t RealizePaletteCount() { return state().realize_count; }

// --- colours ---------------------------------------------------------------------

HRESULT OleTranslateColor(OleColor color, HPALETTE palette, COLORREF* out) {
  constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);
  HRESULT hr = kInvalidArg;
  // A zero top byte means a plain colour, passed on as it is. Otherwise the value must name a
  // system colour: 0x8000000F is index 15 and gives the current button face. Index 31 is past the
  // table and fails. On failure *out is not written; out may be null, which only tests the value.
  if ((color & 0xFF000000u) == 0) {
    if (out) *out = color;
    hr = 0;
  } else if (IsOleSystemColor(color) && OleSystemColorIndex(color) < kSystemColorCount) {
    if (out) *out = GetSysColor(OleSystemColorIndex(color));
    hr = 0;
  }
  Trace("OleTranslateColor", 0, palette, color, static_cast<std::uint32_t>(hr));
  return hr;
}

// Stores the colour without masking, so GetBkColor returns exactly what was set. An invalid DC
// gives CLR_INVALID, which differs from the valid result 0 for black.
COLORREF SetBkColor(HDC dc, COLORREF color) {
  COLORREF previous = CLR_INVALID;
  if (DCObj* d = FindDC(dc)) {
    previous = d->bk_color;
    d->bk_color = color;
  }
  Trace("SetBkColor", dc, 0, color, previous);
  return previous;
}

COLORREF GetBkColor(HDC dc) {
  const DCObj* d = FindDC(dc);
  return d ? d->bk_color : CLR_INVALID;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  COLORREF previous = CLR_INVALID;
  if (DCObj* d = FindDC(dc)) {
    previous = d->text_color;
    d->text_color = color;
  }
  Trace("SetTextColor", dc, 0, color, previous);
  return previous;
}

COLORREF GetTextColor(HDC dc) {
  const DCObj* d = FindDC(dc);
  return d ? d->text_color : CLR_INVALID;
}

// An unknown mode leaves the DC as it was and returns 0, which is neither of the two valid modes.
int SetBkMode(HDC dc, int mode) {
  int previous = 0;
  DCObj* d = FindDC(dc);
  if (d && (mode == TRANSPARENT || mode == OPAQUE)) {
    previous = d->bk_mode;
    d->bk_mode = mode;
  }
  Trace("SetBkMode", dc, 0, static_cast<std::uint32_t>(mode), static_cast<std::uint32_t>(previous));
  return previous;
}

int GetBkMode(HDC dc) {
  const DCObj* d = FindDC(dc);
  return d ? d->bk_mode : 0;
}

// Makes a new brush on each call, even for a colour used before, and the caller must delete it.
// The trace shows the colour before masking.
HBRUSH CreateSolidBrush(COLORREF color) {
  HBRUSH result = AddObject(BrushObj{color & kColorMask, false});
  Trace("CreateSolidBrush", 0, result, color, result);
  return result;
}

// --- queries -----------------------------------------------------------------------

int GetObjectW(HGDIOBJ object, int size, void* out) {
  // A null buffer asks for the size needed. A buffer that is too small gets 0 and is not written
  // to, so no partial structure appears. Brushes, DCs and icons also end in 0.
  Object* o = Find(object);
  if (!o) return 0;
  if (const auto* b = std::get_if<BitmapObj>(&o->payload)) {
    if (!out) return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm;
    bm.bmType = 0;
    bm.bmWidth = b->width;
    bm.bmHeight = b->height;
    // Describes rows in the layout CreateBitmap reads, not the internal one: a width of 17 gives 4
    // bytes at 1 bit and 68 at 32 bits.
    bm.bmWidthBytes = b->bpp == 1 ? (b->width + 15) / 16 * 2 : b->width * 4;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<std::uint16_t>(b->bpp);
    // The pixels are not reachable this way; LockBitmap gives access to them.
    bm.bmBits = nullptr;
    std::memcpy(out, &bm, sizeof bm);
    return static_cast<int>(sizeof bm);
  }
  if (const auto* f = std::get_if<FontObj>(&o->payload)) {
    if (!out) return static_cast<int>(sizeof(LOGFONTW));
    if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
    std::memcpy(out, &f->logfont, sizeof(LOGFONTW));
    return static_cast<int>(sizeof(LOGFONTW));
  }
  if (const auto* p = std::get_if<PaletteObj>(&o->payload)) {
    // Like Windows: a palette answers with its number of entries (a WORD).
    if (!out) return 2;
    if (size < 2) return 0;
    std::uint16_t n = static_cast<std::uint16_t>(p->entries.size());
    std::memcpy(out, &n, 2);
    return 2;
  }
  return 0;
}

UINT GetObjectType(HGDIOBJ object) {
  Object* o = Find(object);
  if (!o) return 0;
  if (const auto* dc = std::get_if<DCObj>(&o->payload)) return dc->screen ? OBJ_DC : OBJ_MEMDC;
  if (std::holds_alternative<BitmapObj>(o->payload)) return OBJ_BITMAP;
  if (std::holds_alternative<BrushObj>(o->payload)) return OBJ_BRUSH;
  if (std::holds_alternative<PaletteObj>(o->payload)) return OBJ_PAL;
  if (std::holds_alternative<FontObj>(o->payload)) return OBJ_FONT;
  return 0;  // icons are not drawing objects
}

// The DC only has to exist. The answers are the same for screen and memory DCs, so a DC holding a
// monochrome bitmap also reports 32 bits.
int GetDeviceCaps(HDC dc, int index) {
  if (!FindDC(dc)) return 0;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case BITSPIXEL: return 32;
    case 8: return state().metrics[SM_CXSCREEN];   // HORZRES
    case 10: return state().metrics[SM_CYSCREEN];  // VERTRES
    case 14: return 1;                             // PLANES
    default: return 0;
  }
}

// --- pixel access and accounting ----------------------------------------------------

PixelView soft::ViewOf(BitmapObj& b) {
  // The view points into the bitmap's own storage and becomes invalid when the bitmap is erased.
  // Nothing is flushed here, so callers must see to that first.
  PixelView v;
  v.width = b.width;
  v.height = b.height;
  v.stride_pixels = b.stride;
  v.pixels = b.pixels.data();
  v.bits_per_pixel = b.bpp;
  return v;
}

// An unknown handle gives an empty view. The view does not keep the bitmap alive, so DeleteObject
// can end it while the view is still held.
PixelView LockBitmap(HBITMAP bitmap) {
  BitmapObj* b = FindAs<BitmapObj>(bitmap);
  if (!b) return {};
  FlushDeferredForWriting(*b);  // the view may be written through
  return ViewOf(*b);
}

HBITMAP CreateBitmapFromPixels(int width, int height, const std::uint32_t* colorref_pixels) {
  // Unlike CreateBitmap, a zero size fails here instead of giving a 1 x 1 bitmap.
  if (width <= 0 || height <= 0) return 0;
  HBITMAP h = NewBitmap(width, height, 32);
  BitmapObj* b = FindAs<BitmapObj>(h);
  // The source must hold width * height pixels already in COLORREF order, so no bytes are swapped.
  // With a null source the bitmap stays all 0.
  if (b && colorref_pixels) std::copy(colorref_pixels, colorref_pixels + b->pixels.size(), b->pixels.begin());
  Trace("CreateBitmap", 0, h, 32, h);
  return h;
}

HBITMAP CreateMonoBitmapFromBits(int width, int height, const std::uint8_t* bits) {
  if (width <= 0 || height <= 0) return 0;
  HBITMAP h = NewBitmap(width, height, 1);
  BitmapObj* b = FindAs<BitmapObj>(h);
  if (b && bits) {
    // Despite the parameter's name, the source has one byte per pixel without row padding, and any
    // nonzero byte means white.
    for (size_t i = 0; i < b->pixels.size(); ++i) b->pixels[i] = bits[i] ? kMonoWhite : 0;
  }
  Trace("CreateBitmap", 0, h, 1, h);
  return h;
}

// Counts objects that callers still have to free; type 0 counts every kind.
std::size_t LiveObjectCount(UINT type) {
  std::size_t n = 0;
  for (auto& [handle, obj] : state().objects) {
    if (obj.stock) continue;
    // GetObjectType answers 0 for icons, so they are recognised first. Its lookup changes only the
    // cache, not the map being walked.
    UINT t = std::holds_alternative<IconObj>(obj.payload) ? OBJ_ICON : GetObjectType(handle);
    // Memory DCs are counted under OBJ_DC, so asking for OBJ_MEMDC always gives 0.
    if (t == OBJ_MEMDC) t = OBJ_DC;
    if (type == 0 || type == t) ++n;
  }
  return n;
}

// An empty function turns tracing off.
void SetTraceSink(std::function<void(const TraceCall&)> sink) {
  state().trace = std::move(sink);
  // Tests the stored function, because sink has just been moved from and its content is
  // unspecified.
  soft::tracing = static_cast<bool>(state().trace);
}

}  // namespace bx::gdi
