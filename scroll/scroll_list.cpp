#include "scroll/scroll_list.h"

namespace bx {

cScrollList::cScrollList(IUserControl& container) : container_(container) {}
void cScrollList::Attach(IPictureBox&, IScrollBar&, IScrollBar&, IControl&, Long) {}
void cScrollList::LayoutBars(Single, Single) {}
void cScrollList::HScrollChanged() {}
void cScrollList::VScrollChanged() {}
Single cScrollList::ChooseSingle(Boolean flag, Single a, Single b) { return flag ? a : b; }
Single cScrollList::MaxSingle(Single a, Single b) { return b >= a ? b : a; }
void cScrollList::SetLeft(Single) {}
void cScrollList::SetTop(Single) {}

}  // namespace bx
