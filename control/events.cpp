// The events raised to the host. Every argument goes out by reference to the
// storage the caller passed, so that what the host writes lands there: the
// caller decides what a reference points at (ItemClick passes currentIndex
// itself).
#include <array>

#include "control/list_view.h"

namespace bx {
namespace {

Variant Ref(Integer& v) { return Variant(Variant::RefI2{&v}); }
// Integer and Boolean are the same C++ type; a Boolean goes out as one.
Variant RefBool(Boolean& v) { return Variant(Variant::RefBool{&v}); }
Variant Ref(Single& v) { return Variant(Variant::RefR4{&v}); }
Variant Ref(BStr& v) { return Variant(Variant::RefBStr{&v}); }

}  // namespace

void ListView::RaiseBeforeLabelEdit(Boolean& Cancel) {
  Trapped([&] {
    std::array<Variant, 1> args{RefBool(Cancel)};
    UserControl.RaiseEvent(kEvBeforeLabelEdit, args);
  });
}

void ListView::RaiseAfterLabelEdit(Boolean& Cancel, BStr& NewString) {
  Trapped([&] {
    std::array<Variant, 2> args{RefBool(Cancel), Ref(NewString)};
    UserControl.RaiseEvent(kEvAfterLabelEdit, args);
  });
}

void ListView::RaiseCloseLabelEditor() {
  Trapped([&] { UserControl.RaiseEvent(kEvCloseLabelEditor, {}); });
}

void ListView::RaiseItemToggle(Integer& ItemIndex) {
  Trapped([&] {
    std::array<Variant, 1> args{Ref(ItemIndex)};
    UserControl.RaiseEvent(kEvItemToggle, args);
  });
}

void ListView::RaiseItemClick(Integer& ItemIndex) {
  Trapped([&] {
    std::array<Variant, 1> args{Ref(ItemIndex)};
    UserControl.RaiseEvent(kEvItemClick, args);
  });
}

void ListView::RaiseMouseDown(Integer& Button, Integer& Shift, Single& x, Single& y) {
  Trapped([&] {
    std::array<Variant, 4> args{Ref(Button), Ref(Shift), Ref(x), Ref(y)};
    UserControl.RaiseEvent(kEvMouseDown, args);
  });
}

void ListView::RaiseMouseMove(Integer& Button, Integer& Shift, Single& x, Single& y) {
  Trapped([&] {
    std::array<Variant, 4> args{Ref(Button), Ref(Shift), Ref(x), Ref(y)};
    UserControl.RaiseEvent(kEvMouseMove, args);
  });
}

void ListView::RaiseMouseUp(Integer& Button, Integer& Shift, Single& x, Single& y) {
  Trapped([&] {
    std::array<Variant, 4> args{Ref(Button), Ref(Shift), Ref(x), Ref(y)};
    UserControl.RaiseEvent(kEvMouseUp, args);
  });
}

void ListView::RaiseKeyDown(Integer& KeyCode, Integer& Shift) {
  Trapped([&] {
    std::array<Variant, 2> args{Ref(KeyCode), Ref(Shift)};
    UserControl.RaiseEvent(kEvKeyDown, args);
  });
}

void ListView::RaiseDblClick() {
  Trapped([&] { UserControl.RaiseEvent(kEvDblClick, {}); });
}

}  // namespace bx
