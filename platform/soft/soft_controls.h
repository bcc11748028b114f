// The child controls of the software container: a picture box with a
// persistent image, a one-line text box, the two scroll bars, a timer and a
// command button. Each is also an automation object, so that a control can
// reach any of them by member name (Enabled, Visible, Left, Top, Width,
// Height, Move and the members of its kind).
//
// Places and sizes are pixels in the parent's client area (the container,
// or the picture box that holds a text box). Every setter that changes what
// a child shows tells the container (ChildSite::Changed), and raises the
// child's own events before it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/gdi/soft/soft_gdi.h"
#include "platform/host/child_geometry.h"
#include "platform/host/child_members.h"
#include "platform/host/child_shell.h"
#include "platform/host/controls.h"
#include "platform/runtime/checked_math.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/variant.h"

namespace bx::soft {

// What a child needs of the container that holds it.
class ChildSite {
 public:
  virtual ~ChildSite() = default;
  // SetFocus on a child; raises error 5 when the child cannot take the focus.
  virtual void RequestFocus(IControl& child) = 0;
  // The child (and so its children) was hidden or disabled: a focus inside
  // it must move on.
  virtual void LostUsability(IControl& child) = 0;
  // True when the child holds the focus.
  virtual bool HasFocus(const IControl& child) const = 0;
  virtual void Changed() = 0;  // something visible may have changed
  virtual long long Now() const = 0;
  virtual void TimerScheduleChanged() = 0;
  // The clipboard the text boxes cut, copy and paste through.
  virtual BStr ClipboardText() const { return {}; }
  virtual void SetClipboardText(BStrView /*text*/) {}
};

// The software side of a visible child: every change it shows tells the
// container, and a child hidden or disabled gives up a focus inside it.
template <class Interface>
class SoftVisual : public ChildShell<Interface> {
 public:
  SoftVisual(ChildSite& site, const ChildDesign& design)
      : ChildShell<Interface>(design), site_(site) {}

 protected:
  void EnabledChanged() override {
    site_.Changed();
    if (!this->enabled_) site_.LostUsability(*this);
  }
  void VisibleChanged() override {
    site_.Changed();
    if (!this->visible_) site_.LostUsability(*this);
  }
  void Placed() override { site_.Changed(); }

  ChildSite& site_;
};

// The canvas: a picture box whose drawing lives in a persistent 32-bit image
// held in a memory device context.
class SoftPictureBox final : public SoftVisual<IPictureBox> {
 public:
  SoftPictureBox(ChildSite& site, const ChildDesign& design, FontRef font);
  ~SoftPictureBox() override;

  Single ScaleWidth() const override;
  Single ScaleHeight() const override;
  Integer ScaleMode() const override { return design_.scale_mode; }
  Single ScaleX(Single value, Integer from_mode, Integer to_mode) const override;
  Single ScaleY(Single value, Integer from_mode, Integer to_mode) const override;
  Single TextWidth(BStrView text) override;
  void Cls() override;
  void FillBox(Single x1, Single y1, Single x2, Single y2, OleColor color) override;
  OleColor ForeColor() const override;
  void SetForeColor(OleColor color) override;
  OleColor BackColor() const override { return design_.back_color; }
  FontRef Font() const override { return font_; }
  void SetFont(FontRef font) override;
  bool AutoRedraw() const override { return auto_redraw_; }
  void SetAutoRedraw(bool on) override { auto_redraw_ = on; }
  gdi::HDC hDC() override;
  void SetFocus() override { site_.RequestFocus(*this); }
  void DeferPaint(DeferredPaint paint, bool keptOnGrowth = false) override;
  bool RenewDeferredPaint(bool keptOnGrowth = false) override;
  void RunDeferredPaint() override { SettlePendingPaint(); }
  std::u16string TypeName() const override { return u"PictureBox"; }

  // Runs the paint waiting (DeferPaint), if any: all of it, or what the
  // lines top ... bottom - 1 need. Every use of the image runs it first.
  // The static form runs all of every box's.
  void SettlePendingPaint(int top = 0, int bottom = kAllLines);
  static void SettleAllPendingPaints();
  bool paint_waiting() const { return static_cast<bool>(pending_paint_); }

  // The container's side: the persistent image, its size in pixels, and a
  // device context with the canvas font selected (for measuring).
  gdi::PixelView Pixels();
  // The same for reading the lines top ... bottom - 1 only; the image's
  // other lines may not be up to date in this view.
  gdi::PixelView Pixels(int top, int bottom);
  // Reads those lines a few at a time (gdi::ReadBitmapRows), with what waits
  // for them painted first.
  void ReadLines(int top, int bottom, const gdi::RowsReader& take);
  int image_width() const { return image_w_; }
  int image_height() const { return image_h_; }
  gdi::HDC MeasuringDC();

 protected:
  void PrepareSize(double width, double height) override;
  void SizeChanged() override;

 private:
  void EnsureImage();
  // The image as it is drawn into or read: made, and at the box's size.
  void UseImage();
  bool SizeCanWait(int width, int height, gdi::COLORREF fill);
  void ApplyWaitingSize();
  void SelectCanvasFont();
  void NoteChanged();  // the container's notice, left out while a waiting paint runs
  gdi::COLORREF Translate(OleColor color, const char* what) const;
  gdi::COLORREF BackgroundRgb();
  double ToPixelsX(double v) const;
  double ToPixelsY(double v) const;

  FontRef font_;
  OleColor fore_color_ = OleSystemColor(gdi::COLOR_WINDOWTEXT);
  bool auto_redraw_ = false;
  gdi::HDC dc_ = 0;
  gdi::HBITMAP bitmap_ = 0;
  gdi::HGDIOBJ original_bitmap_ = 0, original_font_ = 0;
  gdi::HFONT hfont_ = 0;
  const bx::Font* hfont_of_ = nullptr;
  std::uint64_t hfont_revision_ = 0;
  int image_w_ = 0, image_h_ = 0;
  // A new size of the image that takes no memory waits until the image is
  // next drawn into or read, so that a box grown a row at a time (a list
  // being filled) resizes its bitmap once. What the steps taken meanwhile
  // keep of the image is what lies within the smallest bitmap size they
  // passed through (`keep_w` x `keep_h`); the rest they leave `fill`, the
  // background, as each step would have left it.
  struct SizeWaiting {
    int from_w = 1, from_h = 1;  // the bitmap's size
    int keep_w = 1, keep_h = 1;
    gdi::COLORREF fill = 0;
    gdi::BitmapRoom room;  // what its storage holds
  };
  std::optional<SizeWaiting> size_waiting_;
  std::optional<std::pair<std::uint64_t, gdi::COLORREF>> back_rgb_;  // at a count of system changes
  DeferredPaint pending_paint_;
  bool pending_kept_on_growth_ = false;  // DeferPaint(paint, true)
  bool running_deferred_ = false;
};

// The label editor: a one-line text box.
class SoftTextBox final : public SoftVisual<ITextBox> {
 public:
  SoftTextBox(ChildSite& site, const ChildDesign& design) : SoftVisual(site, design) {}

  BStr Text() const override { return text_; }
  void SetText(BStr text) override;
  Long SelStart() const override;
  void SetSelStart(Long start) override;
  Long SelLength() const override;
  void SetSelLength(Long length) override;
  void SetFocus() override { site_.RequestFocus(*this); }
  std::u16string TypeName() const override { return u"TextBox"; }

  // The user: a key press (KeyDown first, then the edit the key makes), and
  // typed characters. As in a desktop one-line edit box: Shift with the
  // arrows, Home and End extends the selection; Ctrl+A selects everything;
  // Ctrl+C or Ctrl+Insert copies the selection to the clipboard, Ctrl+X or
  // Shift+Delete cuts it, Ctrl+V or Shift+Insert replaces it with the
  // clipboard's first line.
  void Key(Integer key_code, Integer shift, bool type_character = true);
  void Type(BStrView text);
  // A press at x pixels from where the text starts puts the caret at the
  // nearest character boundary; `measure` gives the width of a prefix.
  void PressAt(double x, bool extend, const std::function<double(BStrView)>& measure);
  // A double click at x selects the word there (a run of characters other
  // than spaces, or the run of spaces).
  void SelectWordAt(double x, const std::function<double(BStrView)>& measure);

  Long caret() const { return caret_; }

 private:
  void ReplaceSelection(BStrView with);
  void MoveCaret(Long to, bool extend);
  Long PrevBoundary(Long at) const;
  Long NextBoundary(Long at) const;
  void SetTextKeepingSelection(BStr text, Long caret);
  // The clipboard keys; true when the key was one of them.
  bool ClipboardKey(Integer code, Integer shift);

  BStr text_;
  Long anchor_ = 0, caret_ = 0;  // the selection runs between them
};

// A horizontal or vertical scroll bar.
class SoftScrollBar final : public SoftVisual<IScrollBar> {
 public:
  SoftScrollBar(ChildSite& site, const ChildDesign& design);

  Integer Min() const override { return min_; }
  void SetMin(Integer v) override;
  Integer Max() const override { return max_; }
  void SetMax(Integer v) override;
  Integer Value() const override { return value_; }
  void SetValue(Integer v) override;
  Integer SmallChange() const override { return small_; }
  void SetSmallChange(Integer v) override;
  Integer LargeChange() const override { return large_; }
  void SetLargeChange(Integer v) override;
  std::u16string TypeName() const override {
    return vertical_ ? u"VScrollBar" : u"HScrollBar";
  }

  bool vertical() const { return vertical_; }

  // The parts along the bar, in pixels from its start.
  enum class Part { None, LessArrow, MoreArrow, LessTrack, MoreTrack, Thumb };
  struct Layout {
    int length = 0, thickness = 0;
    int arrow = 0;                       // each arrow button's length
    int track_start = 0, track_length = 0;
    int thumb_start = 0, thumb_length = 0;  // thumb_length 0: no thumb
  };
  Layout Measure() const;
  Part PartAt(double along) const;
  Part pressed() const { return pressed_; }

  // The mouse, in the bar's own pixels.
  void MouseDown(double x, double y);
  void MouseMove(double x, double y);
  void MouseUp(double x, double y);
  // Moves the value by `delta` (clamped to the range); false when it could not move.
  bool StepBy(Long delta);

 private:
  Integer Low() const { return min_ < max_ ? min_ : max_; }
  Integer High() const { return min_ < max_ ? max_ : min_; }
  Integer Clamp(Long v) const;
  void ClampValueToRange();
  int ThumbStartFor(Integer value, const Layout& l) const;
  Integer ValueForThumb(int thumb_start, const Layout& l) const;

  bool vertical_;
  Integer min_ = 0, max_ = 32767, value_ = 0, small_ = 1, large_ = 1;
  Part pressed_ = Part::None;
  double drag_grip_ = 0;      // where in the thumb it was taken
  Integer drag_start_ = 0;    // the value when the drag began
};

class SoftTimer final : public ChildDispatch<ITimer> {
 public:
  SoftTimer(ChildSite& site, const ChildDesign& design);

  const std::string& Name() const override { return design_.name; }
  ControlKind Kind() const override { return ControlKind::Timer; }
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override;
  Long Interval() const override { return interval_; }
  void SetInterval(Long ms) override;
  std::u16string TypeName() const override { return u"Timer"; }

  // When the timer next falls due on the container's clock; -1 when never.
  long long due() const { return due_; }
  // Fires the Timer event and schedules the next one.
  void Fire();

 private:
  void Restart();

  ChildSite& site_;
  ChildDesign design_;
  bool enabled_;
  Long interval_;
  long long due_ = -1;
};

class SoftCommandButton final : public SoftVisual<ICommandButton> {
 public:
  using SoftVisual::SoftVisual;
  std::u16string TypeName() const override { return u"CommandButton"; }
};

}  // namespace bx::soft
