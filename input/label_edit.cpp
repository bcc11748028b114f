// In-place label editing. (Placeholder bodies.)
#include "control/list_view.h"

namespace bx {

void ListView::StartLabelEdit() {}
void ListView::EndLabelEdit(Boolean&) {}
void ListView::Text1_KeyDown(Integer&, Integer&) {}
void ListView::Text1_LostFocus() {}
void ListView::tmrEdit_Timer() {}

}  // namespace bx
