// The Windows headers, included before any of the platform's own headers.
// The Windows headers define many of the names that platform/gdi/gdi.h
// declares as typed constants (SRCCOPY, DT_LEFT, RGB ...) as macros; those
// macros are removed here so that both can be used in one file. Code of the
// Windows platform uses the constants of bx::gdi, whose values are the same.
#pragma once

#include <cstdint>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <ole2.h>
#include <olectl.h>
#include <ocidl.h>

#undef RGB
#undef GetRValue
#undef GetGValue
#undef GetBValue
#undef SRCCOPY
#undef SRCAND
#undef SRCPAINT
#undef SRCINVERT
#undef SRCERASE
#undef NOTSRCCOPY
#undef MERGEPAINT
#undef PATCOPY
#undef PATINVERT
#undef DSTINVERT
#undef BLACKNESS
#undef WHITENESS
#undef DT_LEFT
#undef DT_CENTER
#undef DT_RIGHT
#undef DT_VCENTER
#undef DT_BOTTOM
#undef DT_WORDBREAK
#undef DT_SINGLELINE
#undef DT_NOCLIP
#undef DT_CALCRECT
#undef DT_NOPREFIX
#undef SM_CXSCREEN
#undef SM_CYSCREEN
#undef SM_CXVSCROLL
#undef SM_CYHSCROLL
#undef SM_CXICON
#undef SM_CYICON
#undef SM_CYVSCROLL
#undef SM_CXHSCROLL
#undef SM_CXHTHUMB
#undef SM_CYVTHUMB
#undef COLOR_SCROLLBAR
#undef COLOR_WINDOW
#undef COLOR_WINDOWTEXT
#undef COLOR_HIGHLIGHT
#undef COLOR_HIGHLIGHTTEXT
#undef COLOR_BTNFACE
#undef COLOR_BTNSHADOW
#undef COLOR_GRAYTEXT
#undef COLOR_BTNTEXT
#undef COLOR_BTNHIGHLIGHT
#undef COLOR_3DDKSHADOW
#undef COLOR_3DLIGHT
#undef TRANSPARENT
#undef OPAQUE
#undef NULLREGION
#undef SIMPLEREGION
#undef LF_FACESIZE
#undef FW_NORMAL
#undef FW_BOLD
#undef ANSI_CHARSET
#undef DEFAULT_CHARSET
#undef OBJ_PEN
#undef OBJ_BRUSH
#undef OBJ_DC
#undef OBJ_PAL
#undef OBJ_FONT
#undef OBJ_BITMAP
#undef OBJ_MEMDC
#undef LOGPIXELSX
#undef LOGPIXELSY
#undef BITSPIXEL
#undef DrawText
#undef GetObject
#undef CreateFontIndirect
#undef GetTextExtentPoint32
#undef IN
#undef OUT
#undef OPTIONAL
#undef DELETE
#undef small

// GDI and USER handles carry 32 significant bits, also in 64-bit processes,
// and are sign-extended when widened: these convert between the platform's
// 32-bit handles and the real ones.
namespace bx::win32 {
template <class H>
inline H ToHandle(std::uint32_t h) {
  return reinterpret_cast<H>(static_cast<INT_PTR>(static_cast<std::int32_t>(h)));
}
inline std::uint32_t FromHandle(const void* h) {
  return static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(h));
}
}  // namespace bx::win32
