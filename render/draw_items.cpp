// Row rendering. (Placeholder bodies until the painting lands.)
#include "control/list_view.h"

namespace bx {

void ListView::DrawItems(Integer) {}
void ListView::DrawItemText(gdi::HDC, BStr, gdi::RECT, Long, Long) {}
void ListView::DrawItemImage(const PictureRef&, gdi::RECT) {}

}  // namespace bx
