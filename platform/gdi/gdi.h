// The 2-D drawing services the control calls, shaped like the Windows ones
// (same names, arguments and documented meanings), so that the control code
// runs unchanged over this software implementation or over the real
// user32/gdi32/oleaut32.
//
// Handles are 32-bit values; 0 is "no object". Results follow the Windows
// conventions (0 or FALSE for failure); the control never tests them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/types.h"

namespace bx::gdi {

using Handle = std::uint32_t;
using HDC = Handle;
using HGDIOBJ = Handle;
using HBITMAP = Handle;
using HBRUSH = Handle;
using HPALETTE = Handle;
using HFONT = Handle;
using HICON = Handle;
using HWND = Handle;
using HRGN = Handle;
using BOOL = int;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using COLORREF = std::uint32_t;  // 0x00BBGGRR
using HRESULT = std::int32_t;

struct RECT {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return c & 0xFF; }
constexpr int GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

// Raster operations used by the control (any ternary code is accepted).
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
inline constexpr DWORD DSna = 0x00220326;  // destination AND NOT source

// DrawText format bits.
inline constexpr UINT DT_LEFT = 0x0;
inline constexpr UINT DT_CENTER = 0x1;
inline constexpr UINT DT_RIGHT = 0x2;
inline constexpr UINT DT_VCENTER = 0x4;
inline constexpr UINT DT_BOTTOM = 0x8;
inline constexpr UINT DT_WORDBREAK = 0x10;
inline constexpr UINT DT_SINGLELINE = 0x20;
inline constexpr UINT DT_NOCLIP = 0x100;
inline constexpr UINT DT_CALCRECT = 0x400;
inline constexpr UINT DT_NOPREFIX = 0x800;

// System metrics and colours used here.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CYVSCROLL = 20;
inline constexpr int SM_CXHSCROLL = 21;
inline constexpr int SM_CXHTHUMB = 10;
inline constexpr int SM_CYVTHUMB = 9;

inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int kSystemColorCount = 31;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// --- the services of the Windows drawing layer -----------------------------
HDC GetDC(HWND window);                    // 0: the screen
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);            // 0: compatible with the screen
BOOL DeleteDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel,
                     const void* bits);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);

HPALETTE CreateHalftonePalette(HDC dc);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL force_background);
UINT RealizePalette(HDC dc);

// oleaut32: an OLE colour to RGB; a failure leaves *out untouched and
// returns an error code (callers pre-load *out with 0 for black).
HRESULT OleTranslateColor(OleColor color, HPALETTE palette, COLORREF* out);

COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int x_src, int y_src,
            DWORD rop);
// A transparent copy in one pass, where the drawing services can make one:
// the source rectangle is read as a blit into a new colour bitmap reads it
// (a monochrome source in the source DC's background colour for 1 and text
// colour for 0, a pixel outside the source bitmap as black), and each pixel
// equal to `key` leaves the destination's pixel, every other one replaces
// it. That is bit for bit what masking with the raster operations gives (a
// mask of the key-coloured pixels, the source with them blacked out, a hole
// cut into a copy of the destination, the two ORed and copied back).
// Returns 0, drawing nothing, when the services cannot do it for these
// surfaces (or cannot promise that a palette changes no colour); the caller
// then uses the raster operations.
BOOL KeyedCopy(HDC dest, int x, int y, int width, int height, HDC src, int x_src, int y_src,
               COLORREF key);
// KeyedCopy from a new memory DC holding the bitmap `src` (black text on a
// white background), without making that DC. Returns 0, drawing nothing,
// where KeyedCopy would, and where such a DC could not select the bitmap
// (one selected into another DC); the caller then uses a DC of its own.
BOOL KeyedCopyFromBitmap(HDC dest, int x, int y, int width, int height, HBITMAP src, int x_src,
                         int y_src, COLORREF key);
HBRUSH CreateSolidBrush(COLORREF color);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
int DrawTextA(HDC dc, const char* text, int count, RECT* rect, UINT format);
// DrawTextA of the text's ANSI form (WideCharToAnsi) with a count of -1: the
// text ends at its first NUL, and what the code page cannot hold is drawn
// as the code page's default character. Where the code page holds every
// character of the text, the services may draw it without converting.
int DrawTextAsAnsi(HDC dc, BStrView text, RECT* rect, UINT format);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
// The clip of a DC: fills, blits, texts, icons and pixel writes change only
// the pixels inside it. IntersectClipRect narrows it to a rectangle;
// SelectClipRgn with no region (0, the only one offered) removes it. Both
// return the Windows region kinds (NULLREGION, SIMPLEREGION; 0 for an error).
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int SelectClipRgn(HDC dc, HRGN region);
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;


struct SIZE {
  std::int32_t cx = 0, cy = 0;
};

struct BITMAP {
  std::int32_t bmType = 0, bmWidth = 0, bmHeight = 0, bmWidthBytes = 0;
  std::uint16_t bmPlanes = 0, bmBitsPixel = 0;
  void* bmBits = nullptr;
};

inline constexpr int LF_FACESIZE = 32;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
inline constexpr std::uint8_t ANSI_CHARSET = 0;
inline constexpr std::uint8_t DEFAULT_CHARSET = 1;

struct LOGFONTW {
  std::int32_t lfHeight = 0;  // < 0: character height in pixels; > 0: cell height
  std::int32_t lfWidth = 0, lfEscapement = 0, lfOrientation = 0;
  std::int32_t lfWeight = FW_NORMAL;
  std::uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = DEFAULT_CHARSET;
  std::uint8_t lfOutPrecision = 0, lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
  char16_t lfFaceName[LF_FACESIZE] = {};
};

struct ICONINFO {
  BOOL fIcon = 1;
  DWORD xHotspot = 0, yHotspot = 0;
  HBITMAP hbmMask = 0;   // AND mask (monochrome); for a colour icon as tall as the icon
  HBITMAP hbmColor = 0;  // XOR image; 32-bit with alpha, or 0 for a monochrome icon
};

inline constexpr UINT OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_PAL = 5, OBJ_FONT = 6,
                      OBJ_BITMAP = 7, OBJ_MEMDC = 10;

HFONT CreateFontIndirectW(const LOGFONTW* font);
BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size);
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
HICON CreateIconIndirect(const ICONINFO* info);
BOOL DestroyIcon(HICON icon);
BOOL GetIconInfo(HICON icon, ICONINFO* info);  // caller deletes the two bitmaps
int GetObjectW(HGDIOBJ object, int size, void* out);  // BITMAP for a bitmap
UINT GetObjectType(HGDIOBJ object);
int GetDeviceCaps(HDC dc, int index);
inline constexpr int LOGPIXELSX = 88, LOGPIXELSY = 90, BITSPIXEL = 12;

// kernel32: UTF-16 to the system ANSI code page (Windows-1252 unless the
// platform says otherwise); an unmappable character becomes the code page's
// default character "?". NUL characters are kept.
std::string WideCharToAnsi(BStrView text);

int GetSystemMetrics(int index);
COLORREF GetSysColor(int index);

}  // namespace bx::gdi
