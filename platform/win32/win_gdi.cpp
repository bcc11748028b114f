// The drawing services over the real user32, gdi32, kernel32 and oleaut32.
// Each function converts the platform's 32-bit handles to real ones and back
// and otherwise passes its arguments through unchanged, so that the control
// gets the documented Windows behaviour.
#include "platform/win32/windows_prelude.h"

#include "platform/gdi/gdi.h"

namespace bx::gdi {
namespace {

using win32::FromHandle;
using win32::ToHandle;

::HDC Dc(HDC h) { return ToHandle<::HDC>(h); }
::HGDIOBJ Obj(HGDIOBJ h) { return ToHandle<::HGDIOBJ>(h); }
::HWND Wnd(HWND h) { return ToHandle<::HWND>(h); }

::RECT ToRect(const RECT& r) { return ::RECT{r.left, r.top, r.right, r.bottom}; }
// Only DrawTextA needs this way back; the other callers of ToRect hand user32 a copy and leave the
// caller's rectangle as it was.
void FromRect(const ::RECT& w, RECT& r) {
  r.left = w.left;
  r.top = w.top;
  r.right = w.right;
  r.bottom = w.bottom;
}

}  // namespace

// A window of 0 becomes a null HWND, for which user32 gives the DC of the whole screen. What comes
// from here goes back through ReleaseDC, while a DC from CreateCompatibleDC ends with DeleteDC.
HDC GetDC(HWND window) { return FromHandle(::GetDC(Wnd(window))); }
int ReleaseDC(HWND window, HDC dc) { return ::ReleaseDC(Wnd(window), Dc(dc)); }
HDC CreateCompatibleDC(HDC dc) { return FromHandle(::CreateCompatibleDC(Dc(dc))); }
BOOL DeleteDC(HDC dc) { return ::DeleteDC(Dc(dc)); }

// The format follows what the DC holds: a fresh memory DC still has its one-pixel monochrome
// bitmap selected and so yields a monochrome bitmap. Pass a window's or the screen's DC to get
// colour.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  return FromHandle(::CreateCompatibleBitmap(Dc(dc), width, height));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  return FromHandle(::CreateBitmap(width, height, planes, bits_per_pixel, bits));
}

// Returns the object that was selected before. Keep it and select it back before deleting the new
// one or the DC, since a bitmap still selected in a DC cannot be deleted properly.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  return FromHandle(::SelectObject(Dc(dc), Obj(object)));
}
BOOL DeleteObject(HGDIOBJ object) { return ::DeleteObject(Obj(object)); }
HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  return FromHandle(::GetCurrentObject(Dc(dc), type));
}

HPALETTE CreateHalftonePalette(HDC dc) { return FromHandle(::CreateHalftonePalette(Dc(dc))); }
// Hands back the previous palette for restoring later; the new one takes effect on the DC's
// colours only with RealizePalette.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL force_background) {
  return FromHandle(::SelectPalette(Dc(dc), ToHandle<::HPALETTE>(palette), force_background));
}
UINT RealizePalette(HDC dc) { return ::RealizePalette(Dc(dc)); }

HRESULT OleTranslateColor(OleColor color, HPALETTE palette, COLORREF* out) {
  ::COLORREF value = 0;
  ::HRESULT hr = ::OleTranslateColor(color, ToHandle<::HPALETTE>(palette), &value);
  // Written on success only, so after a failure the caller's variable keeps its old value. A
  // system colour is resolved here: 0x80000005 becomes the RGB value the user has set for window
  // backgrounds.
  if (SUCCEEDED(hr) && out) *out = value;
  return hr;
}

// The setters of colour and mode return the previous setting, which lets a caller put it back when
// done.
COLORREF SetBkColor(HDC dc, COLORREF color) { return ::SetBkColor(Dc(dc), color); }
COLORREF GetBkColor(HDC dc) { return ::GetBkColor(Dc(dc)); }
COLORREF SetTextColor(HDC dc, COLORREF color) { return ::SetTextColor(Dc(dc), color); }
COLORREF GetTextColor(HDC dc) { return ::GetTextColor(Dc(dc)); }
int SetBkMode(HDC dc, int mode) { return ::SetBkMode(Dc(dc), mode); }
int GetBkMode(HDC dc) { return ::GetBkMode(Dc(dc)); }

// With a monochrome source and a colour destination, GDI turns 0 bits into the destination's text
// colour and 1 bits into its background colour, so SetTextColor and SetBkColor affect the result.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int x_src, int y_src,
            DWORD rop) {
  return ::BitBlt(Dc(dest), x, y, width, height, Dc(src), x_src, y_src, rop);
}

// The real drawing services have no such call: the raster operations do it.
BOOL KeyedCopy(HDC, int, int, int, int, HDC, int, int, COLORREF) { return 0; }
BOOL KeyedCopyFromBitmap(HDC, int, int, int, int, HBITMAP, int, int, COLORREF) { return 0; }

HBRUSH CreateSolidBrush(COLORREF color) { return FromHandle(::CreateSolidBrush(color)); }

// The right and bottom edges are left out: a rectangle of 0, 0, 10, 10 fills pixels 0 to 9 both
// ways.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  ::RECT r = ToRect(*rect);
  return ::FillRect(Dc(dc), &r, ToHandle<::HBRUSH>(brush));
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  return ::DrawIcon(Dc(dc), x, y, ToHandle<::HICON>(icon));
}

int DrawTextA(HDC dc, const char* text, int count, RECT* rect, UINT format) {
  if (!rect) return 0;
  ::RECT r = ToRect(*rect);
  int result = ::DrawTextA(Dc(dc), text, count, &r, format);
  // With DT_CALCRECT user32 measures instead of drawing and the answer is the changed rectangle;
  // in other calls the caller's rectangle stays untouched.
  if (format & DT_CALCRECT) FromRect(r, *rect);
  return result;
}

int DrawTextAsAnsi(HDC dc, BStrView text, RECT* rect, UINT format) {
  BStr terminated(text);
  // The NUL is converted along with the text, so even an empty text goes through the conversion.
  // The count of -1 below stops at the first NUL, so a NUL inside the text ends what is drawn
  // there.
  terminated.push_back(u'\0');
  const std::string ansi = WideCharToAnsi(terminated);
  return DrawTextA(dc, ansi.c_str(), -1, rect, format);
}

COLORREF GetPixel(HDC dc, int x, int y) { return ::GetPixel(Dc(dc), x, y); }
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  return ::SetPixel(Dc(dc), x, y, color);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  return ::IntersectClipRect(Dc(dc), left, top, right, bottom);
}
int SelectClipRgn(HDC dc, HRGN region) {
  if (region != 0) return 0;  // no region objects are made here
  return ::SelectClipRgn(Dc(dc), nullptr);
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return 0;
  ::LOGFONTW lf{};
  lf.lfHeight = font->lfHeight;
  lf.lfWidth = font->lfWidth;
  lf.lfEscapement = font->lfEscapement;
  lf.lfOrientation = font->lfOrientation;
  lf.lfWeight = font->lfWeight;
  lf.lfItalic = font->lfItalic;
  lf.lfUnderline = font->lfUnderline;
  lf.lfStrikeOut = font->lfStrikeOut;
  lf.lfCharSet = font->lfCharSet;
  lf.lfOutPrecision = font->lfOutPrecision;
  lf.lfClipPrecision = font->lfClipPrecision;
  lf.lfQuality = font->lfQuality;
  lf.lfPitchAndFamily = font->lfPitchAndFamily;
  for (int i = 0; i < LF_FACESIZE; ++i) lf.lfFaceName[i] = static_cast<WCHAR>(font->lfFaceName[i]);
  // Guarantees a terminated name even when the caller filled the whole array; the last place is
  // given up for it.
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return FromHandle(::CreateFontIndirectW(&lf));
}

BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size) {
  ::SIZE s{};
  BOOL ok = ::GetTextExtentPoint32W(Dc(dc), reinterpret_cast<LPCWSTR>(text), count, &s);
  if (size) *size = SIZE{s.cx, s.cy};
  return ok;
}

// Here count is in bytes, not characters: in a double-byte code page one character can take two.
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
  ::SIZE s{};
  BOOL ok = ::GetTextExtentPoint32A(Dc(dc), text, count, &s);
  if (size) *size = SIZE{s.cx, s.cy};
  return ok;
}

HICON CreateIconIndirect(const ICONINFO* info) {
  if (!info) return 0;
  ::ICONINFO ii{};
  ii.fIcon = info->fIcon;
  ii.xHotspot = info->xHotspot;
  ii.yHotspot = info->yHotspot;
  ii.hbmMask = ToHandle<::HBITMAP>(info->hbmMask);
  ii.hbmColor = ToHandle<::HBITMAP>(info->hbmColor);
  return FromHandle(::CreateIconIndirect(&ii));
}

BOOL DestroyIcon(HICON icon) { return ::DestroyIcon(ToHandle<::HICON>(icon)); }

// Each successful call makes new copies of the mask and colour bitmaps, which the caller must
// release with DeleteObject. A monochrome icon has no colour bitmap, so hbmColor is then 0.
BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  ::ICONINFO ii{};
  BOOL ok = ::GetIconInfo(ToHandle<::HICON>(icon), &ii);
  if (ok && info) {
    info->fIcon = ii.fIcon;
    info->xHotspot = ii.xHotspot;
    info->yHotspot = ii.yHotspot;
    info->hbmMask = FromHandle(ii.hbmMask);
    info->hbmColor = FromHandle(ii.hbmColor);
  }
  return ok;
}

// Only bitmaps are described; other objects answer 0, as the callers here
// ask about nothing else.
int GetObjectW(HGDIOBJ object, int size, void* out) {
  if (::GetObjectType(Obj(object)) != OBJ_BITMAP) return 0;
  ::BITMAP bm{};
  if (!::GetObjectW(Obj(object), sizeof bm, &bm)) return 0;
  // A null buffer asks for the size needed, so this comes before the size check. The sizes are
  // those of the platform's own BITMAP, and a smaller buffer gets nothing rather than a part.
  if (!out) return static_cast<int>(sizeof(BITMAP));
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP* b = static_cast<BITMAP*>(out);
  b->bmType = bm.bmType;
  b->bmWidth = bm.bmWidth;
  b->bmHeight = bm.bmHeight;
  b->bmWidthBytes = bm.bmWidthBytes;
  b->bmPlanes = bm.bmPlanes;
  b->bmBitsPixel = bm.bmBitsPixel;
  b->bmBits = bm.bmBits;
  return static_cast<int>(sizeof(BITMAP));
}

UINT GetObjectType(HGDIOBJ object) { return ::GetObjectType(Obj(object)); }
int GetDeviceCaps(HDC dc, int index) { return ::GetDeviceCaps(Dc(dc), index); }

std::string WideCharToAnsi(BStrView text) {
  // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered first.
  if (text.empty()) return {};
  const auto* w = reinterpret_cast<LPCWSTR>(text.data());
  const int n = static_cast<int>(text.size());
  // The first call only measures, as the byte count depends on the code page: é takes one byte in
  // Windows-1252 and two in UTF-8. With an explicit length no terminator is added or counted; a
  // failure gives an empty string.
  int need = ::WideCharToMultiByte(CP_ACP, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(need > 0 ? need : 0), '\0');
  if (need > 0) ::WideCharToMultiByte(CP_ACP, 0, w, n, out.data(), need, nullptr, nullptr);
  return out;
}

int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }
COLORREF GetSysColor(int index) { return ::GetSysColor(index); }

}  // namespace bx::gdi
