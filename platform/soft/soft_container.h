// The in-memory host container of the software platform: it builds a
// control's children from its design, delivers lifecycle notifications,
// input and focus in the orders the control relies on, runs timers on a
// clock (virtual in tests, real in an interactive host), records what the
// control tells it, and composes the client area as the user sees it.
//
// How it behaves where the classic platform leaves room:
//
// Focus. Only picture boxes and text boxes take the focus; scroll bars and
// the command button never do (a press on them leaves the focus where it
// is). When the focus enters, the control's EnterFocus runs first; a
// SetFocus it makes on a child is noted, and that child gets its one
// GotFocus after EnterFocus returns. Without such a call the child that had
// the focus last gets it, else the first child in design order that can
// take it. When the focus leaves, the child's LostFocus comes before
// ExitFocus, and a SetFocus made meanwhile is ignored. SetFocus on a child
// moves the focus inside the control (LostFocus, then GotFocus) or, from
// outside, enters the control; on a hidden or disabled child (or one inside
// a hidden or disabled picture box, or in a disabled control) it raises
// error 5. Hiding or disabling the child that holds the focus moves the
// focus to the next child in design order that can take it. Tab moves no
// focus: it is a key like any other. FocusedChild() gives the child's
// design name ("Picture1", "Text1"); a host maps names to roles itself.
//
// Input. A disabled control, or a disabled child, gets no keys and no
// mouse. Keys go to the child that holds the focus and nowhere when the
// focus is outside the control. The mouse goes to the topmost visible child
// under the point: a picture box's children over it, then the other
// children over every picture box, later ones in the design over earlier
// ones. Coordinates are the child's own (a canvas at Top -36 gets client
// y 10 as y 46, in its scale mode); after a press, moves and the release go
// to the pressed child wherever the pointer is. A press on a child that
// takes the focus focuses it before its MouseDown.
//
// Scroll bars. A press on an arrow steps by SmallChange, on the track by
// LargeChange, once per press (holding the button does not repeat); the
// thumb drags with Scroll events and one Change when it is let go at a new
// value. Min or Max moving past Value moves Value to the range's end, with
// Change. The wheel steps the first visible, enabled vertical bar by the
// control's WheelStep per notch (three rows for the list), else by three
// times its SmallChange (a positive count scrolls up), with one Change per
// notch.
//
// Timers. Enabling a timer, also one already enabled, or setting its
// interval starts the interval afresh. Interval 0 never fires; intervals
// beyond 65535 ms are refused (error 380).
//
// Picture boxes always keep their drawing in their persistent image, with
// or without AutoRedraw (which is recorded for the control to read); the
// image is what Compose shows. A design border is not drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/container.h"

namespace bx::soft {

// A 32-bit image of what the user sees: pixels 0x00BBGGRR, row-major.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Writes an image as PNG; returns false and fills `error` on failure
// (the file is written to a temporary name and renamed).
bool SavePng(const Image& image, const std::string& path, std::string* error);

// DoubleDown is the second press of a double-click, as the platform reports
// it: a picture box gets DblClick in place of MouseDown, anything else
// another press.
enum class MouseKind { Down, Move, Up, DoubleDown };

// The state of one child, as a host reads it.
struct ChildState {
  bool visible = false, enabled = false;
  double left = 0, top = 0, width = 0, height = 0;
  // scroll bars
  int min = 0, max = 0, value = 0, small_change = 0, large_change = 0;
  // text box
  std::u16string text;
  long sel_start = 0, sel_length = 0;
  // timer
  long interval = 0;
};

class SoftContainer : public IUserControl {
 public:
  SoftContainer(int width, int height);
  ~SoftContainer() override;

  // Building and driving the control.
  void Load(const FormDesign& design);   // builds the children (before the control exists)
  void Site(std::shared_ptr<IUserControlObject> control);
  IUserControlObject* control() const;
  void Initialize();
  void InitProperties();
  void ReadProperties(IPropertyBag& bag);
  void WriteProperties(IPropertyBag& bag);
  void Show();
  void Hide();
  void Resize(int width, int height);    // the client area; raises the control's Resize
  void Terminate();                      // Terminate, then the control is released

  // The user.
  void FocusEnter();                     // EnterFocus, then the focused child's GotFocus
  void FocusLeave();                     // the child's LostFocus, then ExitFocus
  // To the focused child: its KeyDown, then in a text box the edit the key
  // makes. `type_character` false leaves a key's character out (for a host
  // whose own text events deliver the characters through Type).
  void Key(Integer key_code, Integer shift, bool type_character = true);
  void Type(BStrView text);              // characters into the focused child
  // x, y in client pixels; routed to the child under the point, in its own
  // coordinates; a press on a child that takes the focus focuses it first.
  void Mouse(MouseKind kind, Integer button, Integer shift, double x, double y);
  void Click(double x, double y);
  void DblClick(double x, double y);     // down, up, DblClick, up (as the platform reports it)
  void Wheel(double x, double y, int notches);  // scrolls the vertical bar when shown
  void Advance(long ms);                 // the clock; due timers fire in order
  long long now_ms() const;
  void SetRealClock(bool real);          // an interactive host uses real time
  long long NextTimerDue() const;        // -1 when no timer is enabled

  // Where events and message boxes go.
  std::function<void(DispId, std::span<Variant>)> on_event;
  std::function<void(BStrView)> on_message;
  // Something visible may have changed: schedule a redraw (see docs/guide.md).
  std::function<void()> on_changed;
  // The clipboard the text boxes cut, copy and paste through (Ctrl+X, Ctrl+C,
  // Ctrl+V). Unset, the container keeps the text itself; the window host
  // connects the system's.
  std::function<BStr()> read_clipboard;
  std::function<void(BStrView)> write_clipboard;

  // What the host sees.
  Image Compose();                       // the client area as on screen
  std::uint32_t Pixel(int x, int y);     // composed
  std::uint32_t CanvasPixel(int x, int y);  // the canvas's persistent image
  ChildState State(std::string_view child) const;
  std::string FocusedChild() const;      // "" when the focus is outside the control
  const std::vector<BStr>& changed() const;   // property-changed notices, in order
  const std::vector<BStr>& messages() const;  // message box texts, in order
  void SetAmbientFont(FontRef font);

  // IUserControl
  Single ScaleWidth() const override;
  Single ScaleHeight() const override;
  Integer ScaleMode() const override;
  bool AutoRedraw() const override;
  void SetAutoRedraw(bool on) override;
  void Refresh() override;
  bool Enabled() const override;
  void SetEnabled(bool enabled) override;
  FontRef AmbientFont() override;
  void PropertyChanged(BStrView name) override;
  std::vector<IControl*> Controls() override;
  IControl* FindControl(std::string_view name) override;
  void RaiseEvent(DispId id, std::span<Variant> args) override;
  void MsgBox(BStrView text) override;
  void HoldChangeNotices(bool hold) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bx::soft
