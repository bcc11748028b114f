// In-place label editing: the text box Text1 laid over the text part of the
// current row. The host may veto the start (BeforeLabelEdit) and the commit
// (AfterLabelEdit) and hears when the editor has closed (CloseLabelEditor).
// The edit is open exactly while Text1 is visible.
#include "control/list_view.h"
#include "platform/runtime/scoped_change.h"

namespace bx {

namespace {

constexpr Integer kKeyReturn = 13;
constexpr Integer kKeyEscape = 27;

}  // namespace

void ListView::StartLabelEdit() {
  Trapped([&] {
    // 1. Only a shown list with a current row can be edited.
    if (Count() == 0 || ItemIndex() == -1 || !IsTrue(isShown)) return;

    // 2. The editor starts at the canvas's left edge, so bring that into view.
    if (HScroll1->Visible()) HScroll1->SetValue(0);

    // 3. Over the text part of the current row. A row whose bottom lies past
    // the 16-bit range ends the start here, before the host hears of it.
    const Integer rowTop = Geometry().Top16(currentIndex);
    (void)Geometry().Bottom16(currentIndex);
    PlaceEditorOnRow(rowTop);

    // 4. The host may veto the edit; the scroll reset and the move stay.
    Boolean Cancel = kFalse;
    RaiseBeforeLabelEdit(Cancel);
    if (IsTrue(Cancel)) return;

    // 5. The whole text selected, so that typing replaces it.
    Text1->SetText(Text(currentIndex));
    Text1->SetVisible(true);
    Text1->SetSelStart(0);
    Text1->SetSelLength(static_cast<Long>(Text1->Text().size()));

    // 6. and 7. The commit writes to this row even if another becomes current.
    Text1->SetFocus();
    editIndex = currentIndex;
  });
}

void ListView::EndLabelEdit(Boolean& Cancel) {
  Trapped([&] {
    // 1. Nothing is open.
    if (!Text1->Visible()) return;

    // The host may move the focus away from the editor inside AfterLabelEdit
    // or CloseLabelEditor; the editor's LostFocus then comes back here while
    // this edit is still being ended. Ending it a second time would raise
    // AfterLabelEdit and CloseLabelEditor twice and override the host's
    // answer, so the nested call leaves the edit to this one.
    if (IsTrue(endingLabelEdit)) return;
    const ScopedChange ending(endingLabelEdit, kTrue);

    // 2. A commit: the host sees a copy of the typed text and may veto it;
    // what it writes into that copy is not used.
    if (!IsTrue(Cancel)) {
      BStr NewString = Text1->Text();
      RaiseAfterLabelEdit(Cancel, NewString);
      if (!IsTrue(Cancel)) {
        Integer index = editIndex;
        LetText(index, Text1->Text());
      }
    }

    // 3. and 4. Closed, on commit and on cancel alike.
    Text1->SetVisible(false);
    RaiseCloseLabelEditor();

    // 5. to 8. The widening rule of Add: the canvas and widestItem make room
    // for the editor's text, also when that text was dropped.
    widestItem = WidestItemWidth();
    const Integer width = RowWidth(Text1->Text());
    if (static_cast<Single>(width) > Picture1->Width()) {
      Picture1->Move(0.0f, 0.0f, static_cast<Single>(width));
    }
    if (width > widestItem) widestItem = width;

    // 9.
    SizeCanvas();
  });
}

void ListView::Text1_KeyDown(Integer& KeyCode, Integer& Shift) {
  Trapped([&] {
    (void)Shift;
    // Every other key belongs to the editor; the host's KeyDown stays silent.
    if (KeyCode == kKeyEscape) {
      Boolean Cancel = kTrue;
      EndLabelEdit(Cancel);
    } else if (KeyCode == kKeyReturn) {
      Boolean Cancel = kFalse;
      EndLabelEdit(Cancel);
    }
  });
}

void ListView::Text1_LostFocus() {
  Trapped([&] {
    // Whatever takes the focus from the editor commits the edit.
    Boolean Cancel = kFalse;
    EndLabelEdit(Cancel);
  });
}

void ListView::tmrEdit_Timer() {
  Trapped([&] {
    // The editor opens on the row that is current now, which a key or another
    // press may have changed since the timer was armed.
    StartLabelEdit();
    tmrEdit->SetEnabled(false);
  });
}

}  // namespace bx
