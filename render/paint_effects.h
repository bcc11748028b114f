// Paints a picture onto a device context with every pixel of one colour, the
// mask colour, left transparent.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/host/picture.h"
#include "platform/runtime/types.h"

namespace bx {

class PaintEffects {
 public:
  // How a picture is copied: in one keyed pass where the drawing services
  // can make one (gdi::KeyedCopy), with the literal raster operations
  // elsewhere; or always with the raster operations, the reference the
  // keyed pass is checked against.
  enum class Copy { Keyed, Literal };

  explicit PaintEffects(Copy copy = Copy::Keyed);  // makes the halftone palette from the screen
  ~PaintEffects();   // deletes it
  PaintEffects(const PaintEffects&) = delete;
  PaintEffects& operator=(const PaintEffects&) = delete;

  // Raises error 481 for no picture or a type other than bitmap or icon.
  void PaintTransparentStdPic(gdi::HDC hdcDest, Long xDest, Long yDest, Long Width, Long Height,
                              const PictureRef& picSource, Long xSrc, Long ySrc, OleColor clrMask,
                              gdi::HPALETTE hPal);
  void PaintTransparentDC(gdi::HDC hdcDest, Long xDest, Long yDest, Long Width, Long Height,
                          gdi::HDC hdcSrc, Long xSrc, Long ySrc, OleColor clrMask,
                          gdi::HPALETTE hPal);

  gdi::HPALETTE halftone_palette() const { return halftonePalette; }

 private:
  void PaintMasked(gdi::HDC hdcDest, Long xDest, Long yDest, Long Width, Long Height,
                   gdi::HDC hdcSrc, Long xSrc, Long ySrc, OleColor clrMask, gdi::HPALETTE hPal);
  bool PaintKeyed(gdi::HDC hdcDest, Long xDest, Long yDest, Long Width, Long Height,
                  gdi::HDC hdcSrc, Long xSrc, Long ySrc, OleColor clrMask, gdi::HPALETTE hPal);
  bool PaintKeyedBitmap(gdi::HDC hdcDest, Long xDest, Long yDest, Long Width, Long Height,
                        gdi::HBITMAP hbmSrc, Long xSrc, Long ySrc, OleColor clrMask,
                        gdi::HPALETTE hPal);

  Copy copy_;
  gdi::HPALETTE halftonePalette = 0;
};

}  // namespace bx
