// The transparent painter. A picture is reduced to a source device context
// (a bitmap selected as it is, an icon drawn over a field of the mask colour),
// then masked: a monochrome mask marks the mask-coloured pixels, the picture's
// transparent pixels are blacked out, a hole is cut into a copy of the
// destination where the picture is opaque, and the two are ORed together and
// copied back in one transfer, so the destination never shows a half-painted
// state. Where the drawing services offer the same result in one keyed pass
// (gdi::KeyedCopy: a 32-bit destination, a bitmap source), that pass is used
// instead and the working objects are never made; PaintEffects::Copy::Literal
// keeps the raster operations everywhere, as the reference.
//
// Results of the drawing calls are deliberately not tested: a failed creation
// leaves a null handle that the later calls ignore, and every object made
// here is still freed in the fixed order below.
#include "render/paint_effects.h"

#include "platform/runtime/errors.h"

namespace bx {

namespace {
constexpr gdi::COLORREF kBlack = 0x000000;
constexpr gdi::COLORREF kWhite = 0xFFFFFF;
constexpr gdi::BOOL kForceBackground = 1;
}  // namespace

PaintEffects::PaintEffects(Copy copy) : copy_(copy) {
  gdi::HDC hdcScreen = gdi::GetDC(0);
  halftonePalette = gdi::CreateHalftonePalette(hdcScreen);
  gdi::ReleaseDC(0, hdcScreen);
}

PaintEffects::~PaintEffects() { gdi::DeleteObject(halftonePalette); }

void PaintEffects::PaintTransparentStdPic(gdi::HDC hdcDest, Long xDest, Long yDest, Long Width,
                                          Long Height, const PictureRef& picSource, Long xSrc,
                                          Long ySrc, OleColor clrMask, gdi::HPALETTE hPal) {
  // Refused pictures are turned away before anything is made, so there is
  // nothing to free on this path.
  if (!picSource) Raise(ErrorCode::InvalidPicture);
  const Integer type = picSource->Type();

  if (type == kPicTypeBitmap) {
    // Straight from the picture's bitmap where the services can, without
    // a context to lend it to.
    if (copy_ == Copy::Keyed &&
        PaintKeyedBitmap(hdcDest, xDest, yDest, Width, Height, picSource->Handle(), xSrc, ySrc,
                         clrMask, hPal))
      return;
    gdi::HDC hdcScreen = gdi::GetDC(0);
    if (hPal == 0) hPal = halftonePalette;

    // The picture's own bitmap is borrowed: selected for the copy, then
    // handed back to the picture untouched.
    gdi::HDC hdcTemp = gdi::CreateCompatibleDC(hdcScreen);
    gdi::HGDIOBJ hbmPrev = gdi::SelectObject(hdcTemp, picSource->Handle());

    // The services offer the keyed copy only where no palette changes a
    // colour, so it needs none selected.
    if (copy_ == Copy::Literal ||
        !PaintKeyed(hdcDest, xDest, yDest, Width, Height, hdcTemp, xSrc, ySrc, clrMask, hPal)) {
      gdi::HPALETTE hPalPrev = gdi::SelectPalette(hdcTemp, hPal, kForceBackground);
      gdi::RealizePalette(hdcTemp);
      PaintMasked(hdcDest, xDest, yDest, Width, Height, hdcTemp, xSrc, ySrc, clrMask, hPal);
      gdi::SelectPalette(hdcTemp, hPalPrev, kForceBackground);
      gdi::RealizePalette(hdcTemp);
    }

    gdi::SelectObject(hdcTemp, hbmPrev);
    gdi::DeleteDC(hdcTemp);
    gdi::ReleaseDC(0, hdcScreen);
    return;
  }

  if (type == kPicTypeIcon) {
    gdi::HDC hdcScreen = gdi::GetDC(0);
    if (hPal == 0) hPal = halftonePalette;

    gdi::HDC hdcTemp = gdi::CreateCompatibleDC(hdcScreen);
    gdi::HBITMAP hbmIcon = gdi::CreateCompatibleBitmap(hdcScreen, Width, Height);
    gdi::HGDIOBJ hbmPrev = gdi::SelectObject(hdcTemp, hbmIcon);
    gdi::HPALETTE hPalPrev = gdi::SelectPalette(hdcTemp, hPal, kForceBackground);
    gdi::RealizePalette(hdcTemp);

    // The icon is drawn over a field of the mask colour, so its own
    // transparent pixels come out as mask colour and are masked with the rest.
    gdi::COLORREF maskRgb = kBlack;
    gdi::OleTranslateColor(clrMask, 0, &maskRgb);
    gdi::HBRUSH hbrMask = gdi::CreateSolidBrush(maskRgb);
    const gdi::RECT field{0, 0, Width, Height};
    gdi::FillRect(hdcTemp, &field, hbrMask);
    gdi::DeleteObject(hbrMask);
    gdi::DrawIcon(hdcTemp, 0, 0, picSource->Handle());

    PaintTransparentDC(hdcDest, xDest, yDest, Width, Height, hdcTemp, 0, 0, maskRgb, hPal);

    gdi::SelectObject(hdcTemp, hbmPrev);
    gdi::DeleteObject(hbmIcon);
    gdi::SelectPalette(hdcTemp, hPalPrev, kForceBackground);
    gdi::RealizePalette(hdcTemp);
    gdi::DeleteDC(hdcTemp);
    gdi::ReleaseDC(0, hdcScreen);
    return;
  }

  Raise(ErrorCode::InvalidPicture);
}

void PaintEffects::PaintTransparentDC(gdi::HDC hdcDest, Long xDest, Long yDest, Long Width,
                                      Long Height, gdi::HDC hdcSrc, Long xSrc, Long ySrc,
                                      OleColor clrMask, gdi::HPALETTE hPal) {
  if (copy_ == Copy::Keyed &&
      PaintKeyed(hdcDest, xDest, yDest, Width, Height, hdcSrc, xSrc, ySrc, clrMask, hPal))
    return;
  PaintMasked(hdcDest, xDest, yDest, Width, Height, hdcSrc, xSrc, ySrc, clrMask, hPal);
}

// The mask colour is translated as the raster operations translate it, an
// untranslatable one standing for black.
bool PaintEffects::PaintKeyed(gdi::HDC hdcDest, Long xDest, Long yDest, Long Width, Long Height,
                              gdi::HDC hdcSrc, Long xSrc, Long ySrc, OleColor clrMask,
                              gdi::HPALETTE hPal) {
  if (hPal == 0) hPal = halftonePalette;
  gdi::COLORREF maskRgb = kBlack;
  gdi::OleTranslateColor(clrMask, hPal, &maskRgb);
  return gdi::KeyedCopy(hdcDest, xDest, yDest, Width, Height, hdcSrc, xSrc, ySrc, maskRgb) != 0;
}

bool PaintEffects::PaintKeyedBitmap(gdi::HDC hdcDest, Long xDest, Long yDest, Long Width,
                                    Long Height, gdi::HBITMAP hbmSrc, Long xSrc, Long ySrc,
                                    OleColor clrMask, gdi::HPALETTE hPal) {
  if (hPal == 0) hPal = halftonePalette;
  gdi::COLORREF maskRgb = kBlack;
  gdi::OleTranslateColor(clrMask, hPal, &maskRgb);
  return gdi::KeyedCopyFromBitmap(hdcDest, xDest, yDest, Width, Height, hbmSrc, xSrc, ySrc,
                                  maskRgb) != 0;
}

void PaintEffects::PaintMasked(gdi::HDC hdcDest, Long xDest, Long yDest, Long Width,
                               Long Height, gdi::HDC hdcSrc, Long xSrc, Long ySrc,
                               OleColor clrMask, gdi::HPALETTE hPal) {
  gdi::HDC hdcScreen = gdi::GetDC(0);
  if (hPal == 0) hPal = halftonePalette;

  gdi::COLORREF maskRgb = kBlack;
  gdi::OleTranslateColor(clrMask, hPal, &maskRgb);

  // The background copy: what the destination shows now.
  gdi::HBITMAP hbmBack = gdi::CreateCompatibleBitmap(hdcScreen, Width, Height);
  gdi::HDC hdcBack = gdi::CreateCompatibleDC(hdcScreen);
  gdi::HGDIOBJ hbmBackPrev = gdi::SelectObject(hdcBack, hbmBack);
  gdi::HPALETTE hPalBackPrev = gdi::SelectPalette(hdcBack, hPal, kForceBackground);
  gdi::RealizePalette(hdcBack);
  gdi::BitBlt(hdcBack, 0, 0, Width, Height, hdcDest, xDest, yDest, gdi::SRCCOPY);

  // The source copy takes the source's colours first, so that a monochrome
  // source comes out in the colours it would show in its own context.
  gdi::HBITMAP hbmSrcCopy = gdi::CreateCompatibleBitmap(hdcScreen, Width, Height);
  gdi::HBITMAP hbmMask = gdi::CreateBitmap(Width, Height, 1, 1, nullptr);
  gdi::HDC hdcSrcCopy = gdi::CreateCompatibleDC(hdcScreen);
  gdi::HGDIOBJ hbmSrcCopyPrev = gdi::SelectObject(hdcSrcCopy, hbmSrcCopy);
  gdi::HPALETTE hPalSrcCopyPrev = gdi::SelectPalette(hdcSrcCopy, hPal, kForceBackground);
  gdi::RealizePalette(hdcSrcCopy);
  gdi::SetBkColor(hdcSrcCopy, gdi::GetBkColor(hdcSrc));
  gdi::SetTextColor(hdcSrcCopy, gdi::GetTextColor(hdcSrc));
  gdi::BitBlt(hdcSrcCopy, 0, 0, Width, Height, hdcSrc, xSrc, ySrc, gdi::SRCCOPY);

  // The mask is monochrome and takes no palette.
  gdi::HDC hdcMask = gdi::CreateCompatibleDC(hdcScreen);
  gdi::HGDIOBJ hbmMaskPrev = gdi::SelectObject(hdcMask, hbmMask);

  // Colour to monochrome: pixels equal to the source copy's background
  // colour become 1, so the mask is 1 where the picture is transparent.
  gdi::SetBkColor(hdcSrcCopy, maskRgb);
  gdi::SetTextColor(hdcSrcCopy, kWhite);
  gdi::BitBlt(hdcMask, 0, 0, Width, Height, hdcSrcCopy, 0, 0, gdi::SRCCOPY);

  // Monochrome to colour: 1 arrives as white, 0 as black, so "destination
  // AND NOT source" blacks out the transparent pixels of the picture.
  gdi::SetTextColor(hdcSrcCopy, kBlack);
  gdi::SetBkColor(hdcSrcCopy, kWhite);
  gdi::BitBlt(hdcSrcCopy, 0, 0, Width, Height, hdcMask, 0, 0, gdi::DSna);

  // The background copy still has a new context's colours (black text,
  // white background): ANDing the mask cuts black holes where the picture
  // is opaque, and ORing the picture fills them.
  gdi::BitBlt(hdcBack, 0, 0, Width, Height, hdcMask, 0, 0, gdi::SRCAND);
  gdi::BitBlt(hdcBack, 0, 0, Width, Height, hdcSrcCopy, 0, 0, gdi::SRCPAINT);

  gdi::BitBlt(hdcDest, xDest, yDest, Width, Height, hdcBack, 0, 0, gdi::SRCCOPY);

  // A bitmap or palette still selected cannot be deleted, so each context
  // gets its own objects back before anything is freed.
  gdi::SelectObject(hdcSrcCopy, hbmSrcCopyPrev);
  gdi::DeleteObject(hbmSrcCopy);
  gdi::SelectPalette(hdcSrcCopy, hPalSrcCopyPrev, kForceBackground);
  gdi::RealizePalette(hdcSrcCopy);
  gdi::DeleteDC(hdcSrcCopy);

  gdi::SelectObject(hdcBack, hbmBackPrev);
  gdi::DeleteObject(hbmBack);
  gdi::SelectPalette(hdcBack, hPalBackPrev, kForceBackground);
  gdi::RealizePalette(hdcBack);
  gdi::DeleteDC(hdcBack);

  gdi::SelectObject(hdcMask, hbmMaskPrev);
  gdi::DeleteObject(hbmMask);
  gdi::DeleteDC(hdcMask);

  gdi::ReleaseDC(0, hdcScreen);
}

}  // namespace bx
