// Canvas geometry and the resize handlers. (Placeholder bodies.)
#include "control/list_view.h"

namespace bx {

void ListView::SizeCanvas() {}
void ListView::EnsureVisible() {}
Integer ListView::PageSize() { return 0; }
Integer ListView::ViewportHeight() { return 0; }
void ListView::UserControl_Resize() {}
void ListView::Picture1_Resize() {}
void ListView::HScroll1_Change() {}
void ListView::VScroll1_Change() {}
void ListView::PlaceEditorOnRow(Integer) {}

}  // namespace bx
