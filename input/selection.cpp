// Selection, navigation and focus. (Placeholder bodies.)
#include "control/list_view.h"

namespace bx {

void ListView::SelectItem(Integer&) {}
Integer ListView::StepIndex(Integer&) { return 0; }
void ListView::Picture1_KeyDown(Integer&, Integer&) {}
void ListView::Picture1_MouseDown(Integer&, Integer&, Single&, Single&) {}
void ListView::Picture1_MouseMove(Integer&, Integer&, Single&, Single&) {}
void ListView::Picture1_MouseUp(Integer&, Integer&, Single&, Single&) {}
void ListView::Picture1_DblClick() {}
void ListView::Picture1_GotFocus() {}
void ListView::UserControl_EnterFocus() {}
void ListView::UserControl_ExitFocus() {}

}  // namespace bx
