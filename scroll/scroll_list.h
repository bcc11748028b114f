// Ties a scrolled canvas to a vertical and a horizontal scroll bar and a
// corner filler: sizes and places the bars, and moves the canvas when a
// bar's value changes.
#pragma once

#include <optional>

#include "platform/host/controls.h"
#include "platform/runtime/dispatch.h"
#include "platform/runtime/event.h"
#include "platform/runtime/types.h"

namespace bx {

class IUserControl;

class cScrollList {
 public:
  // `container` shows the scale-mode message box.
  explicit cScrollList(IUserControl& container);

  void Attach(IPictureBox& canvas, IScrollBar& vertical, IScrollBar& horizontal,
              IControl& corner, Long containerScaleMode);
  void LayoutBars(Single containerWidth, Single containerHeight);
  void HScrollChanged();
  void VScrollChanged();

  Event<> BeforeScroll;
  Event<> AfterScroll;

 private:
  static Single ChooseSingle(Boolean flag, Single a, Single b);
  static Single MaxSingle(Single a, Single b);
  void SetLeft(Single left);
  void SetTop(Single top);

  IUserControl& container_;
  IPictureBox* canvas = nullptr;
  IScrollBar* vBar = nullptr;
  IScrollBar* hBar = nullptr;
  IControl* corner = nullptr;  // addressed by member name only
  // The corner's members that every layout reaches.
  BoundMember cornerMove_{u"Move"};
  BoundMember cornerVisible_{u"Visible"};
  // Where the last layout put the corner, and whether it showed it. Only this
  // manager moves, shows or hides the corner (the control sets its Enabled
  // alone, hosts only read it), so the corner still is as that layout left it.
  struct CornerLayout {
    bool shown = false;
    Single left = 0, top = 0;  // the place and size of a shown corner only
    Double width = 0, height = 0;
    bool operator==(const CornerLayout&) const = default;
  };
  std::optional<CornerLayout> cornerLaidOut_;  // none until a layout has placed it
};

}  // namespace bx
