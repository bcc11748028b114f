// The object tables behind the software drawing services. Internal to
// platform/gdi/soft: every other module goes through gdi.h and soft_gdi.h.
//
// All state lives in one process-wide table, used from the one thread that
// owns the control's window; there is no locking.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/soft/soft_gdi.h"

namespace bx::gdi::soft {

inline constexpr std::uint32_t kColorMask = 0x00FFFFFF;
inline constexpr std::uint32_t kMonoWhite = 0x00FFFFFF;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct BitmapObj {
  int width = 0, height = 0;
  int bpp = 32;                       // 32 or 1
  std::vector<std::uint32_t> pixels;  // width * height words, row-major
  Handle selected_in = 0;             // the memory DC holding it, 0 if none
  std::uint32_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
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
};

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
};

State& state();

// Stock handles are fixed small values above the system-colour brush range
// (FillRect takes COLOR_* + 1 as a brush, like Windows).
inline constexpr Handle kStockBase = 0x100;

Handle AddObject(Payload payload);
Object* Find(Handle h);
template <typename T>
T* FindAs(Handle h) {
  Object* o = Find(h);
  return o ? std::get_if<T>(&o->payload) : nullptr;
}
DCObj* FindDC(Handle h);
BitmapObj* DCBitmap(const DCObj& dc);

void Trace(const char* name, Handle dc, Handle object, std::uint32_t value, std::uint32_t result);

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
