// The host container, as the control sees it, and the control's side of it.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/host/controls.h"
#include "platform/host/property_bag.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/variant.h"

namespace bx {

// What the container offers the control it hosts.
class IUserControl {
 public:
  virtual ~IUserControl() = default;

  virtual Single ScaleWidth() const = 0;   // client size, in ScaleMode units
  virtual Single ScaleHeight() const = 0;
  virtual Integer ScaleMode() const = 0;
  virtual bool AutoRedraw() const = 0;
  virtual void SetAutoRedraw(bool on) = 0;
  virtual void Refresh() = 0;
  virtual bool Enabled() const = 0;        // the control's own enabled state
  virtual void SetEnabled(bool enabled) = 0;
  virtual FontRef AmbientFont() = 0;       // a new font object each time
  // Tells the container that a property changed (its saved state is stale).
  virtual void PropertyChanged(BStrView name) = 0;

  virtual std::vector<IControl*> Controls() = 0;   // design order
  virtual IControl* FindControl(std::string_view name) = 0;  // null when absent

  // Raises an event of the control's source interface, synchronously; the
  // arguments are by-reference forms, read back by the control afterwards.
  virtual void RaiseEvent(DispId id, std::span<Variant> args) = 0;
  // A message box with an OK button only; returns when it is dismissed.
  virtual void MsgBox(BStrView text) = 0;
  // Holds the container's "something visible changed" notices back until as
  // many releases as holds have come, then gives one if any was held, so
  // that no host code runs in the middle of a step that must finish first.
  virtual void HoldChangeNotices(bool hold) { (void)hold; }

  // Typed lookups; a missing or mistyped child raises error 91.
  IPictureBox& PictureBox(std::string_view name) { return Typed<IPictureBox>(name); }
  ITextBox& TextBox(std::string_view name) { return Typed<ITextBox>(name); }
  IScrollBar& ScrollBar(std::string_view name) { return Typed<IScrollBar>(name); }
  ITimer& Timer(std::string_view name) { return Typed<ITimer>(name); }
  IControl& Control(std::string_view name) { return Typed<IControl>(name); }

 private:
  template <class T>
  T& Typed(std::string_view name) {
    T* p = dynamic_cast<T*>(FindControl(name));
    if (!p) Raise(ErrorCode::ObjectVariableNotSet, std::string(name));
    return *p;
  }
};

// The control's handlers of the container's notifications, and its
// automation object. The container calls these; each traps its own errors.
class IUserControlObject {
 public:
  virtual ~IUserControlObject() = default;
  virtual void UserControl_Initialize() = 0;
  virtual void UserControl_InitProperties() = 0;
  virtual void UserControl_ReadProperties(IPropertyBag& bag) = 0;
  virtual void UserControl_WriteProperties(IPropertyBag& bag) = 0;
  virtual void UserControl_Show() = 0;
  virtual void UserControl_Hide() = 0;
  virtual void UserControl_Resize() = 0;
  virtual void UserControl_EnterFocus() = 0;
  virtual void UserControl_ExitFocus() = 0;
  virtual void UserControl_Terminate() = 0;
  virtual ObjectRef Automation() = 0;
  // How far one notch of the mouse wheel moves the view, in the units of the
  // vertical bar's Value; 0 or less leaves it to the container (three times
  // the bar's SmallChange).
  virtual Long WheelStep() const { return 0; }
};

// What a control file's class object offers a host: the control's design
// (its children) and new instances sited in a container.
class IControlClass {
 public:
  virtual ~IControlClass() = default;
  virtual const FormDesign& Design() const = 0;
  virtual const struct TypeLibDesc& TypeLib() const = 0;
  virtual HResult CreateInstance(IUserControl& site,
                                 std::shared_ptr<IUserControlObject>& out) = 0;
  virtual HResult LockServer(bool lock) = 0;
};

}  // namespace bx
