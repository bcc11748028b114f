// Selection, navigation and focus: the current row, the arrow, page, Home and
// End keys, presses on the canvas, the delayed start of label editing, and
// whether the control holds the focus.
//
// ItemClick and ItemToggle hand the host currentIndex itself, so a host that
// stores an index there changes the current row at once (without a repaint).
// The forwarded mouse and key events are raised last, after the control has
// done its own work, with the canvas event's own arguments.
#include "control/list_view.h"

namespace bx {

namespace {

// Windows virtual-key codes of the navigation keys.
constexpr Integer kKeySpace = 32;
constexpr Integer kKeyPageUp = 33;
constexpr Integer kKeyPageDown = 34;
constexpr Integer kKeyEnd = 35;
constexpr Integer kKeyHome = 36;
constexpr Integer kKeyUp = 38;
constexpr Integer kKeyDown = 40;

}  // namespace

void ListView::SelectItem(Integer& index) {
  bx::Trapped([&] {
    // An index that names no row is no request; it is not an error.
    const Integer last = Sub16(Count(), 1);
    if (index < 0 || index > last) return;

    // The host may have stored an index that names no row into ItemIndex
    // (inside ItemClick or ItemToggle). There is no such row to clear, and
    // failing on it would keep every later selection from taking place.
    if (currentIndex >= 0 && currentIndex <= last) {
      items.SetSelected(RowAt(currentIndex), kFalse);
      DrawItems(currentIndex);
    }
    // Repainting lets the host run (a resize from its change notice lays the
    // bars out, which can end an open edit, and its label-edit handlers may
    // delete rows): the index must still name a row before it becomes current.
    if (index > Sub16(Count(), 1)) return;
    // index may be currentIndex itself; the steps then clear and set one row.
    currentIndex = index;
    items.SetSelected(RowAt(currentIndex), kTrue);
    DrawItems(currentIndex);

    EnsureVisible();
  });
}

Integer ListView::StepIndex(Integer& delta) {
  Integer result = 0;
  Trapped([&] {
    // Without a current row every step lands on the first row.
    if (currentIndex < 0) {
      result = 0;
    } else {
      result = Add16(currentIndex, delta);
    }
    if (result < 0) result = 0;
    // In an empty list this gives -1, which SelectItem ignores.
    const Integer last = Sub16(Count(), 1);
    if (result > last) result = last;
  });
  return result;
}

void ListView::Picture1_KeyDown(Integer& KeyCode, Integer& Shift) {
  Trapped([&] {
    // A page target is clamped to the last row first, then to the first row,
    // so that an empty list ends at 0, which SelectItem ignores.
    auto clampPage = [&](Integer target) {
      const Integer last = Sub16(Count(), 1);
      if (target > last) target = last;
      if (target < 0) target = 0;
      return target;
    };

    switch (KeyCode) {
      case kKeyDown: {
        Integer delta = 1;
        Integer target = StepIndex(delta);
        SelectItem(target);
        RaiseItemClick(currentIndex);
        break;
      }
      case kKeyUp: {
        Integer delta = -1;
        Integer target = StepIndex(delta);
        SelectItem(target);
        RaiseItemClick(currentIndex);
        break;
      }
      case kKeySpace:
        // The control changes nothing itself; the host decides what a toggle means.
        RaiseItemToggle(currentIndex);
        break;
      case kKeyPageUp: {
        Integer target = clampPage(Sub16(currentIndex, PageSize()));
        SelectItem(target);
        RaiseItemClick(currentIndex);
        break;
      }
      case kKeyPageDown: {
        Integer target = clampPage(Add16(currentIndex, PageSize()));
        SelectItem(target);
        RaiseItemClick(currentIndex);
        break;
      }
      case kKeyHome: {
        Integer target = 0;
        SelectItem(target);
        RaiseItemClick(currentIndex);
        break;
      }
      case kKeyEnd: {
        Integer target = Sub16(Count(), 1);
        SelectItem(target);
        RaiseItemClick(currentIndex);
        break;
      }
      default:
        break;
    }
    RaiseKeyDown(KeyCode, Shift);
  });
}

void ListView::Picture1_MouseDown(Integer& Button, Integer& Shift, Single& X, Single& Y) {
  Trapped([&] {
    // Only the left button alone selects; anything else is only forwarded.
    if (!IsTrue(IsEmpty()) && Button == kLeftButton) {
      if (Y < 0.0f) return;

      // A row height of 0 fails here, and the press then raises nothing.
      const RowGeometry geometry = Geometry();
      const Integer row = geometry.RowAtY(Y);
      const Single textEdge = static_cast<Single>(geometry.BandLeft());

      // A press on the text of the row that is already current arms the
      // delayed start of label editing and raises nothing.
      if (row == currentIndex && labelEditMode == blvAutomatic && X > textEdge) {
        tmrEdit->SetEnabled(true);
        return;
      }

      Integer target = row;
      SelectItem(target);
      RaiseItemClick(currentIndex);

      // The picture cell toggles the row; x exactly on its edge does not.
      if (X < textEdge) RaiseItemToggle(currentIndex);
    }
    RaiseMouseDown(Button, Shift, X, Y);
  });
}

void ListView::Picture1_MouseMove(Integer& Button, Integer& Shift, Single& X, Single& Y) {
  Trapped([&] { RaiseMouseMove(Button, Shift, X, Y); });
}

void ListView::Picture1_MouseUp(Integer& Button, Integer& Shift, Single& X, Single& Y) {
  Trapped([&] { RaiseMouseUp(Button, Shift, X, Y); });
}

void ListView::Picture1_DblClick() {
  Trapped([&] {
    // The first press of a double-click may have armed the editor; a
    // double-click is not a request to edit.
    tmrEdit->SetEnabled(false);
    RaiseDblClick();
  });
}

void ListView::Picture1_GotFocus() {
  Trapped([&] {
    if (IsTrue(IsEmpty())) return;
    if (currentIndex < 0) currentIndex = 0;
    SelectItem(currentIndex);
  });
}

void ListView::UserControl_EnterFocus() {
  // Each step carries on after a failure, so that hasFocus is set in any case.
  ContinueOnError(
      [&] {
        // An open editor keeps the focus; otherwise the canvas takes it.
        if (Text1->Visible()) {
          Text1->SetFocus();
        } else {
          Picture1->SetFocus();
        }
      },
      [&] { hasFocus = kTrue; });
}

void ListView::UserControl_ExitFocus() {
  Trapped([&] {
    hasFocus = kFalse;
    // The current row now shows the unfocused look of the selection.
    if (currentIndex >= 0) DrawItems(currentIndex);
  });
}

}  // namespace bx
