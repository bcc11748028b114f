// The child controls a control is built from, as the control sees them.
// Sizes and positions are Singles in the container's scale mode (pixels for
// this control). Setting a property that changes what a child shows raises
// its events synchronously, before the setter returns: Move raises Resize
// when the size changes, a scroll bar's Value raises Change.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/host/font.h"
#include "platform/runtime/dispatch.h"
#include "platform/runtime/event.h"
#include "platform/runtime/types.h"

namespace bx {

enum ScaleModeValue : Integer {
  kScaleUser = 0,
  kScaleTwips = 1,
  kScalePoints = 2,
  kScalePixels = 3,
  kScaleCharacters = 4,
  kScaleInches = 5,
  kScaleMillimeters = 6,
  kScaleCentimeters = 7,
  kScaleHimetric = 8,
};

// Mouse button and shift masks, as events carry them.
inline constexpr Integer kLeftButton = 1, kRightButton = 2, kMiddleButton = 4;
inline constexpr Integer kShiftMask = 1, kCtrlMask = 2, kAltMask = 4;

enum class ControlKind { PictureBox, TextBox, HScrollBar, VScrollBar, Timer, CommandButton };

// Every child: found by name, and reachable by member name at run time
// (Enabled, Visible, Move, Left, Top, Width, Height ... through IDispatchObject).
class IVisualControl;

class IControl : public IDispatchObject {
 public:
  virtual const std::string& Name() const = 0;
  virtual ControlKind Kind() const = 0;
  // The child as a visible one (null for a timer), without a type search:
  // members are reached by name on every layout of the bars.
  virtual IVisualControl* AsVisual() { return nullptr; }
  bool IsTimer() const { return Kind() == ControlKind::Timer; }
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
};

// What every visible child has.
class IVisualControl : public IControl {
 public:
  IVisualControl* AsVisual() final { return this; }
  virtual bool Visible() const = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual Single Left() const = 0;
  virtual Single Top() const = 0;
  virtual Single Width() const = 0;
  virtual Single Height() const = 0;
  virtual void SetLeft(Single v) = 0;
  virtual void SetTop(Single v) = 0;
  virtual void SetWidth(Single v) = 0;
  virtual void SetHeight(Single v) = 0;
  // An omitted argument keeps that value. Negative sizes raise error 380.
  virtual void Move(Single left, std::optional<Single> top = {},
                    std::optional<Single> width = {}, std::optional<Single> height = {}) = 0;
};

class IPictureBox : public IVisualControl {
 public:
  virtual Single ScaleWidth() const = 0;
  virtual Single ScaleHeight() const = 0;
  virtual Integer ScaleMode() const = 0;
  virtual Single ScaleX(Single value, Integer from_mode, Integer to_mode) const = 0;
  virtual Single ScaleY(Single value, Integer from_mode, Integer to_mode) const = 0;
  virtual Single TextWidth(BStrView text) = 0;  // in the canvas font and scale mode
  virtual void Cls() = 0;                       // the persistent image to BackColor
  // A solid box from (x1, y1) to (x2, y2) in one colour, both corners
  // included, whichever way round they are given.
  virtual void FillBox(Single x1, Single y1, Single x2, Single y2, OleColor color) = 0;
  virtual OleColor ForeColor() const = 0;
  virtual void SetForeColor(OleColor color) = 0;
  virtual OleColor BackColor() const = 0;
  virtual FontRef Font() const = 0;
  virtual void SetFont(FontRef font) = 0;       // takes the reference, no copy
  virtual bool AutoRedraw() const = 0;
  virtual void SetAutoRedraw(bool on) = 0;
  // The device context of the persistent image: its bitmap, the canvas font,
  // ForeColor as text colour, a transparent background mode.
  virtual gdi::HDC hDC() = 0;
  virtual void SetFocus() = 0;
  // A paint put off until the persistent image is next used. The box calls
  // paint(top, bottom) before anything reads the image's lines top ...
  // bottom - 1, and paint(0, kAllLines) before anything else uses the image,
  // hands out its device context or changes its size, font or colours; the
  // paint paints at least those lines and returns true once nothing of it
  // is left. An empty function withdraws the paint waiting, without running
  // it. A box that cannot put a paint off runs it at once.
  // With keptOnGrowth, a size that is no smaller in either direction keeps
  // the paint waiting: such a paint promises to paint nothing outside the
  // image as it was when it was put off (the grown part takes the
  // background colour at once, as it always does).
  static constexpr int kAllLines = 0x7FFFFFFF;
  using DeferredPaint = std::function<bool(int top, int bottom)>;
  virtual void DeferPaint(DeferredPaint paint, bool keptOnGrowth = false) {
    (void)keptOnGrowth;
    if (paint) while (!paint(0, kAllLines)) {}
  }
  // The paint waiting has more to paint (it finds out what itself): the
  // container is told as DeferPaint tells it, and the paint waits on, now
  // with this keptOnGrowth. The same as giving that paint again to
  // DeferPaint, without making it anew; false (nothing done) when no paint
  // waits.
  virtual bool RenewDeferredPaint(bool keptOnGrowth = false) {
    (void)keptOnGrowth;
    return false;
  }
  // Runs all of the paint waiting now, without telling the container again
  // (it was told when the paint was put off).
  virtual void RunDeferredPaint() {}

  Event<> DblClick;
  Event<> GotFocus;
  Event<> LostFocus;
  Event<Integer&, Integer&> KeyDown;  // KeyCode, Shift
  Event<Integer&, Integer&, Single&, Single&> MouseDown, MouseMove, MouseUp;  // Button, Shift, X, Y
  Event<> Resize;
};

class ITextBox : public IVisualControl {
 public:
  virtual BStr Text() const = 0;
  virtual void SetText(BStr text) = 0;
  virtual Long SelStart() const = 0;
  virtual void SetSelStart(Long start) = 0;    // error 380 when negative
  virtual Long SelLength() const = 0;
  virtual void SetSelLength(Long length) = 0;  // error 380 when negative
  virtual void SetFocus() = 0;

  Event<Integer&, Integer&> KeyDown;  // KeyCode, Shift
  Event<> GotFocus;
  Event<> LostFocus;
  Event<> Change;
};

class IScrollBar : public IVisualControl {
 public:
  virtual Integer Min() const = 0;
  virtual void SetMin(Integer v) = 0;
  virtual Integer Max() const = 0;
  virtual void SetMax(Integer v) = 0;
  virtual Integer Value() const = 0;
  // Raises error 380 outside Min ... Max; raises Change before returning
  // when the value changes.
  virtual void SetValue(Integer v) = 0;
  virtual Integer SmallChange() const = 0;
  virtual void SetSmallChange(Integer v) = 0;  // error 380 when below 1
  virtual Integer LargeChange() const = 0;
  virtual void SetLargeChange(Integer v) = 0;  // error 380 when below 1

  Event<> Change;
  Event<> Scroll;  // while the thumb is dragged
};

class ITimer : public IControl {
 public:
  virtual Long Interval() const = 0;
  virtual void SetInterval(Long ms) = 0;

  Event<> Timer;
};

class ICommandButton : public IVisualControl {};

// How a control's children are laid out at design time: the container builds
// them before the control's Initialize.
struct ChildDesign {
  std::string name;
  ControlKind kind;
  std::string parent;            // "" for the control itself, else a child's name
  bool visible = true;
  bool enabled = true;
  Integer scale_mode = kScalePixels;
  OleColor back_color = OleSystemColor(gdi::COLOR_WINDOW);
  bool border = false;
  Long interval = 0;
  bool tab_stop = true;          // takes the focus on a press
  // The design-time place and size, in the parent's units (pixels here).
  Single left = 0, top = 0, width = 0, height = 0;
};
using FormDesign = std::vector<ChildDesign>;

}  // namespace bx
