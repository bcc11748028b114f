// Extras of the software drawing services that have no Windows counterpart
// (or that Windows keeps in the control panel): the system colour and metric
// tables a host can change, direct pixel access to bitmaps, fonts from font
// objects, and the accounting tests use to prove that an operation freed
// what it made and called the services in the right order.
//
// Pixel format. A 32-bit colour bitmap keeps each pixel as one 32-bit word
// laid out like a COLORREF, 0x00BBGGRR, with the top byte holding alpha for
// the colour images of icons (0 everywhere else; the raster operations write
// it as 0). A monochrome bitmap keeps one word per pixel too, 0x000000 for a
// 0 bit (black) and 0x00FFFFFF for a 1 bit (white), so that both kinds share
// the same span code; its Windows form (1 bit per pixel, rows padded to 16
// bits) is used only by CreateBitmap and GetObjectW.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/host/font.h"

namespace bx::gdi {

// --- system colours and metrics --------------------------------------------
// The tables start with a classic Windows scheme; a host may change them at
// any time (the next drawing operation sees the new value).
void SetSysColorValue(int index, COLORREF rgb);       // index 0 ... 30, others ignored
void ResetSysColors();                                // back to the classic scheme
// Called before any system colour or metric changes (one hook; null for none),
// so that paints put off can run with the values they were asked under.
void SetBeforeSystemChange(void (*hook)());
void SetSystemMetricValue(int index, int value);      // any index 0 ... 99
void ResetSystemMetrics();                            // scroll bars 17, icons 32, 1024 x 768

// --- stock objects ----------------------------------------------------------
inline constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3,
                     BLACK_BRUSH = 4, NULL_BRUSH = 5, SYSTEM_FONT = 13, DEFAULT_PALETTE = 15,
                     DEFAULT_GUI_FONT = 17;
// Stock objects are never freed: DeleteObject on one succeeds and does nothing.
HGDIOBJ GetStockObject(int index);

// --- pixel access -------------------------------------------------------------
struct PixelView {
  int width = 0, height = 0;
  int stride_pixels = 0;            // words from one row to the next
  std::uint32_t* pixels = nullptr;  // row first_row first; see the pixel format above
  int bits_per_pixel = 0;           // 32 or 1; 0 when the handle is no bitmap
  // The row `pixels` starts at: 0 for a view of the whole bitmap; a view of a
  // few lines (LockBitmapRows) may start at the first of them.
  int first_row = 0;
  // Row y of the bitmap; only the rows the view was asked for are in it.
  std::uint32_t* row(int y) const {
    return pixels + static_cast<std::ptrdiff_t>(y - first_row) * stride_pixels;
  }
};
// The pixels of a bitmap, for reading and writing in place. The view stays
// valid until the bitmap is deleted. An unknown handle gives an empty view.
PixelView LockBitmap(HBITMAP bitmap);
// A 32-bit bitmap from width * height COLORREF pixels (top byte: alpha for
// icon images, otherwise 0); null pixels give a black bitmap.
HBITMAP CreateBitmapFromPixels(int width, int height, const std::uint32_t* colorref_pixels);
// A monochrome bitmap from width * height values, non-zero meaning 1 (white).
HBITMAP CreateMonoBitmapFromBits(int width, int height, const std::uint8_t* bits);
// Like LockBitmap, for reading the lines top ... bottom - 1 only: a deferred
// bitmap brings just those lines up to date (the others may be stale, and
// what is written through the view may be lost: a deferred bitmap may
// rebuild those lines from what was drawn into them). The view of a deferred
// bitmap holds until the next call on that bitmap: it may point into a
// scratch store that holds only the lines asked for and serves the next read.
PixelView LockBitmapRows(HBITMAP bitmap, int top, int bottom);
// Reads the lines top ... bottom - 1 as LockBitmapRows does, handing them to
// `take` a few at a time, in order: take(view, first, end) for the lines
// first ... end - 1, which the view holds until `take` returns. Nothing may
// be drawn into the bitmap from `take`.
using RowsReader = std::function<void(const PixelView& view, int first, int end)>;
void ReadBitmapRows(HBITMAP bitmap, int top, int bottom, const RowsReader& take);
// Changes a bitmap's size in place, keeping the pixels of the part both
// sizes share and giving a grown part `fill`. The storage grows
// geometrically, so a bitmap grown a little at a time costs in proportion to
// its final size. Returns 0, the bitmap unchanged, for no memory, a size
// below 1 x 1 or more pixels than a bitmap may have (2^26, as when made).
BOOL ResizeBitmap(HBITMAP bitmap, int width, int height, COLORREF fill);
// The sizes up to which ResizeBitmap keeps the bitmap's pixel storage: rows
// no longer than `width` (what the storage is laid out for), no more of them
// than `height`. Such a resize takes no memory for pixels and is never refused
// for want of it. 0 x 0 for no bitmap.
struct BitmapRoom {
  int width = 0;
  long long height = 0;
};
BitmapRoom BitmapStorageRoom(HBITMAP bitmap);

// --- deferred painting ---------------------------------------------------------
// A deferred bitmap records the fills, texts and blits drawn into it and
// rasterises them, in order, when its pixels are read (LockBitmap, a blit
// from it, GetPixel ...), so what anyone reads is exactly what painting
// straight away gives. Turning deferral off brings the pixels up to date.
void SetBitmapDeferred(HBITMAP bitmap, bool deferred);
// Every pixel of a deferred bitmap takes `fill`, its lines kept as that one
// colour until they are needed (a new image costs nothing until it is read).
// False, and nothing changed, for a bitmap that is not deferred.
bool FillDeferredBitmap(HBITMAP bitmap, COLORREF fill);
// Whether picture boxes defer the painting of their images (default on);
// tests turn it off to compare against painting straight away.
void SetDeferredPainting(bool on);
bool DeferredPainting();

// --- fonts --------------------------------------------------------------------
// A logical font from a font object at 96 dots per inch: lfHeight is
// -round(points * 96 / 72), the weight, italic, underline, strikeout and
// charset are copied, the face name is cut to 31 characters.
LOGFONTW LogFontFromDesc(const Font& font);
HFONT CreateFontFromDesc(const Font& font);
// The file and family the font resolves to (after substitution, docs/fonts.md).
std::string ResolvedFontFile(HFONT font);
std::string ResolvedFontFamily(HFONT font);

struct TEXTMETRICW {
  std::int32_t tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0,
               tmExternalLeading = 0, tmAveCharWidth = 0, tmMaxCharWidth = 0;
};
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);

// Unicode text drawing for the host's own children (the text box): TextOutW
// draws one line with its top-left corner at (x, y), filling the cell
// background in OPAQUE mode; DrawTextW takes the format bits of DrawTextA.
BOOL TextOutW(HDC dc, int x, int y, const char16_t* text, int count);
// Off by default. On, the DC's text drawing and measuring take a character
// its font lacks from a face that fontconfig finds for it (the desktop's
// font fallback, for the text of a one-line edit box), at the font's pixel
// size on its baseline, and count a surrogate pair as one character. The
// control's rows are drawn without it.
void SetGlyphFallback(HDC dc, bool on);
int DrawTextW(HDC dc, const char16_t* text, int count, RECT* rect, UINT format);

// A raster operation with the DC's brush as pattern and no source
// (PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS ...).
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// FillRect with a solid brush of `color`, without making the brush (the
// picture box's boxes). Traced as "FillSolidRect".
int FillSolidRect(HDC dc, const RECT* rect, COLORREF color);

// --- accounting -----------------------------------------------------------------
// Objects alive that are not stock objects: DCs (GetDC ones until released),
// bitmaps, brushes, palettes, fonts and icons. Pass an OBJ_* type (OBJ_DC
// counts screen and memory DCs together, OBJ_ICON icons) or 0 for all.
inline constexpr UINT OBJ_ICON = 100;
std::size_t LiveObjectCount(UINT type = 0);
// The bytes a bitmap's pixel storage takes on the heap (its capacity, which
// a bitmap grown in place may keep beyond its size); 0 for no bitmap, and
// for a large store, which is a mapping of its own outside the heap (its
// pages cost memory only once written: BitmapMappedBytes).
std::size_t BitmapStorageBytes(HBITMAP bitmap);
std::size_t BitmapMappedBytes(HBITMAP bitmap);
// How many times RealizePalette has been called since the start.
std::uint64_t RealizePaletteCount();

// One call into the services, as the trace reports it. `dc` is the DC the
// call works on (0 if none), `object` the object it takes or makes, `value`
// a colour, raster code or format, `result` what the call returned.
struct TraceCall {
  const char* name;  // the function name, "SelectObject", "BitBlt", ...
  Handle dc = 0;
  Handle object = 0;
  std::uint32_t value = 0;
  std::uint32_t result = 0;
};
// Every call that creates, selects, deletes or draws is reported to the sink
// while one is set; pass an empty function to stop.
void SetTraceSink(std::function<void(const TraceCall&)> sink);

// --- reference path for tests -------------------------------------------------
// Evaluates one ternary raster operation on single words (pattern, source,
// destination), bit by bit from the operation's truth table.
std::uint32_t ReferenceRop3(std::uint8_t rop_index, std::uint32_t pattern, std::uint32_t source,
                            std::uint32_t dest);
// BitBlt computed one pixel at a time through ReferenceRop3, with the same
// clipping and colour conversions; tests check the fast path against it.
BOOL ReferenceBitBlt(HDC dest, int x, int y, int width, int height, HDC src, int x_src,
                     int y_src, DWORD rop);

}  // namespace bx::gdi
