// The host container of the Windows build: the control's window and its
// children as real windows of user32.
//
//   Picture1  a child window of our own class whose drawing lives in a
//             persistent memory bitmap (what AutoRedraw gives); WM_PAINT only
//             copies that bitmap to the screen
//   Text1     an EDIT control inside the canvas window
//   HScroll1, VScroll1   SCROLLBAR controls
//   Command1  a BUTTON (the corner between the bars)
//   tmrEdit   a window timer of the control's window
//
// Focus, keys and mouse come from the real window messages. When the focus
// enters the control from outside, the control's EnterFocus runs before the
// focused child's GotFocus; when it leaves, the child's LostFocus comes
// before ExitFocus. A press on the canvas focuses it before its MouseDown;
// moves and the release go to the pressed canvas (the mouse is captured).
// A double-click reaches the canvas as DblClick in place of the second
// MouseDown, as user32 reports it. The wheel steps the vertical bar.
//
// Until the host places the control in one of its windows, the control's
// window lives hidden under a parking window of its own.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/host/container.h"

namespace bx::win32 {

// What the container needs from the object that sites it in a host (the
// ActiveX side): the ambient font, the change notices and the events.
class ContainerSite {
 public:
  virtual ~ContainerSite() = default;
  virtual FontRef AmbientFont() = 0;        // null: the built-in default
  virtual void PropertyChanged(BStrView name) = 0;
  virtual void FireEvent(DispId id, std::span<Variant> args) = 0;
  virtual void FocusChanged(bool inside) = 0;
  // The keys the control takes from its container changed (the label
  // editor opened or closed).
  virtual void KeysChanged() = 0;
  // Brackets every window message the control's windows handle, so that an
  // object released by a host's event handler inside the message outlives
  // the control code still running for it.
  virtual void Busy(bool entering) = 0;
};

// The default font of a control whose container names none.
FontRef DefaultFont();

class WinContainer final : public IUserControl {
 public:
  explicit WinContainer(ContainerSite& site);
  ~WinContainer() override;
  WinContainer(const WinContainer&) = delete;
  WinContainer& operator=(const WinContainer&) = delete;

  // Builds the children of `design` (before the control exists).
  void Load(const FormDesign& design);
  void Site(IUserControlObject* control) { control_ = control; }
  IUserControlObject* control() const { return control_; }

  // The control's window (never null after construction).
  void* hwnd() const { return hwnd_; }
  // Places the control's window in `parent` (null: back to the parking
  // window) at the given rectangle, in the parent's client pixels.
  void SetParentWindow(void* parent);
  void SetRect(int left, int top, int width, int height);  // raises Resize when sized
  void SetVisible(bool visible);
  // The window of a child by its design name (tests read the canvas).
  void* ChildWindow(std::string_view name) const;
  // The canvas's persistent image as device context, for a host that reads
  // pixels (0 when there is no canvas).
  std::uint32_t CanvasDC();
  // Whether the label editor is open.
  bool EditorOpen() const;
  // A key message (an MSG) a container offers before its own handling:
  // the keys the control uses go to its focused window (true); Tab and the
  // rest are left to the container (false).
  bool TranslateKey(const void* message);
  // Draws what the user sees of the control's client area (the canvas as
  // scrolled, the bars, the corner, an open editor) into `dc`, scaled into
  // the rectangle given in its logical units and clipped to it.
  void Draw(void* dc, int left, int top, int right, int bottom);

  // IUserControl
  Single ScaleWidth() const override;
  Single ScaleHeight() const override;
  Integer ScaleMode() const override { return kScalePixels; }
  bool AutoRedraw() const override { return auto_redraw_; }
  void SetAutoRedraw(bool on) override { auto_redraw_ = on; }
  void Refresh() override;
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override;
  FontRef AmbientFont() override;
  void PropertyChanged(BStrView name) override;
  std::vector<IControl*> Controls() override;
  IControl* FindControl(std::string_view name) override;
  void RaiseEvent(DispId id, std::span<Variant> args) override;
  void MsgBox(BStrView text) override;

  // For the children: focus moving in or out of the control.
  void FocusArrived(void* previous);   // before the child's GotFocus
  void FocusLeft(void* next);          // after the child's LostFocus
  bool Contains(void* window) const;
  // The mouse wheel: the first visible, enabled vertical bar steps by the
  // control's WheelStep per notch, else by three times its SmallChange (a
  // positive count scrolls up), with one Change per notch, as the software
  // container does.
  void Wheel(int notches);
  ContainerSite& site() { return site_; }
  long long WindowMessage(unsigned message, unsigned long long wparam, long long lparam);


 private:
  void Compose(void* mem_dc, int width, int height);

  ContainerSite& site_;
  IUserControlObject* control_ = nullptr;
  void* hwnd_ = nullptr;
  bool auto_redraw_ = false;
  bool enabled_ = true;
  std::vector<std::unique_ptr<IControl>> children_;
};

}  // namespace bx::win32
