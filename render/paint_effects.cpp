#include "render/paint_effects.h"

namespace bx {

PaintEffects::PaintEffects() {}
PaintEffects::~PaintEffects() {}
void PaintEffects::PaintTransparentStdPic(gdi::HDC, Long, Long, Long, Long, const PictureRef&,
                                          Long, Long, OleColor, gdi::HPALETTE) {}
void PaintEffects::PaintTransparentDC(gdi::HDC, Long, Long, Long, Long, gdi::HDC, Long, Long,
                                      OleColor, gdi::HPALETTE) {}

}  // namespace bx
