/*
 * Hosts the control and its child controls in real Win32 windows. One window procedure receives
 * the messages of the control window and its children, finds the object behind each window through
 * a window property, and brackets the handler with the site's Busy calls. Children turn messages
 * into events, while the container routes scroll notifications, timer ticks, wheel turns and focus
 * changes among them. The canvas draws into a memory bitmap, which serves both its own painting
 * and the drawing of the whole control into a device context of the host. Load makes the children
 * in design order, once the control window exists, and they must be gone before that window is
 * destroyed.
 */
#include "platform/win32/windows_prelude.h"

#include "platform/win32/win_container.h"

#include <cmath>
#include <optional>

#include "platform/host/child_geometry.h"
#include "platform/host/child_members.h"
#include "platform/host/child_shell.h"
#include "platform/runtime/checked_math.h"
#include "platform/runtime/trap.h"
#include "platform/win32/ole_objects.h"

// The linker places this symbol at the start of the module, so its address is the module's handle
// and nothing has to be stored at load time.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace bx::win32 {
namespace {

// Timers share the control window, so their ids must differ: Load counts up from here, giving the
// first timer 100 and the second 101.
constexpr UINT_PTR kTimerBase = 100;
// The two window properties tie a window to its MessageTarget and, for a subclassed system
// control, to the procedure it had before. TargetProc relies on both.
const wchar_t kTargetProp[] = L"BxListTarget";
const wchar_t kProcProp[] = L"BxListProc";
const wchar_t kControlClass[] = L"BxListControl";
const wchar_t kCanvasClass[] = L"BxListCanvas";
const wchar_t kParkingClass[] = L"BxListParking";

// Names the module this code is linked into, which need not be the process's executable; the
// window classes are registered under it.
HINSTANCE Module() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

// Whatever receives the messages of one window.
class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // True when the message was handled; `result` is then returned.
  virtual bool OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) = 0;
  // TargetProc needs the site before it runs a handler, and reaches it through this.
  virtual WinContainer& owner() = 0;
};

// Serves the classes registered here and the subclassed system controls alike. Only the latter
// have kProcProp set, which decides whether an unhandled message goes to the control's earlier
// procedure or to DefWindowProcW. A window without a target yet, as during its creation, simply
// gets the default handling.
LRESULT CALLBACK TargetProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* target = static_cast<MessageTarget*>(GetPropW(hwnd, kTargetProp));
  auto original = reinterpret_cast<WNDPROC>(GetPropW(hwnd, kProcProp));
  // The two destruction messages bypass the target, since the object may already be in its
  // destructor when they come.
  if (target && msg != WM_NCDESTROY && msg != WM_DESTROY) {
    ContainerSite& site = target->owner().site();
    // Handlers can cause further messages, which come through here again before the outer one is
    // done, so the Busy(true) and Busy(false) calls nest in pairs.
    site.Busy(true);
    LRESULT result = 0;
    bool handled = false;
    // No exception may unwind through the system's frames of a window
    // procedure: a failure inside a message ends that message only.
    try {
      handled = target->OnMessage(hwnd, msg, wp, lp, result);
    } catch (const RuntimeError&) {
      // A failed message counts as handled, so the default procedure does not run after a
      // half-finished handler. The sender gets whatever `result` held by then, 0 if the handler
      // had not set it.
      handled = true;
    } catch (const std::bad_alloc&) {
      handled = true;
    }
    if (!handled)
      result = original ? CallWindowProcW(original, hwnd, msg, wp, lp)
                        : DefWindowProcW(hwnd, msg, wp, lp);
    site.Busy(false);  // may end the control: nothing of it is touched after this
    return result;
  }
  // WM_NCDESTROY is the last message a window gets. The properties go and the subclassing is
  // undone here, but the earlier procedure was read into a local above, so it can still be given
  // the message.
  if (msg == WM_NCDESTROY) {
    RemovePropW(hwnd, kTargetProp);
    RemovePropW(hwnd, kProcProp);
    if (original) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  }
  return original ? CallWindowProcW(original, hwnd, msg, wp, lp)
                  : DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterClasses() {
  // The initializer of a local static runs once, so later calls cost nothing. One WNDCLASSW is
  // refilled for the three classes; a field not set again carries over to the next.
  static bool done = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = TargetProc;
    wc.hInstance = Module();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kControlClass;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(gdi::COLOR_BTNFACE + 1));
    RegisterClassW(&wc);
    // Without CS_DBLCLKS the system would send a second WM_LBUTTONDOWN in place of
    // WM_LBUTTONDBLCLK, and the canvas could not raise DblClick.
    wc.style = CS_DBLCLKS;
    // No background brush: the canvas paints itself from its image, and an erase before that would
    // flicker.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = kCanvasClass;
    RegisterClassW(&wc);
    wc.style = 0;
    wc.lpszClassName = kParkingClass;
    RegisterClassW(&wc);
    return true;
  }();
  (void)done;
}

// The hidden window that holds controls no host has placed yet.
HWND ParkingWindow() {
  // A WS_CHILD window cannot be created without a parent, so the control starts under this one.
  // The IsWindow test makes a new one should the kept handle no longer name a window.
  static HWND parking = nullptr;
  if (!parking || !IsWindow(parking)) {
    RegisterClasses();
    parking = CreateWindowExW(WS_EX_TOOLWINDOW, kParkingClass, L"", WS_POPUP, 0, 0, 1, 1,
                              nullptr, nullptr, Module(), nullptr);
  }
  return parking;
}

// Attaches `target` to a window, subclassing it when it is of a system class.
void Attach(HWND hwnd, MessageTarget* target, bool subclass) {
  // The property holds the MessageTarget pointer itself. In WinVisual that base is not the first,
  // so its address can differ from the object's; TargetProc must cast back to this same type. It
  // is set before the procedure is swapped, so the first message to reach TargetProc finds its
  // target.
  SetPropW(hwnd, kTargetProp, target);
  if (subclass) {
    auto original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TargetProc)));
    SetPropW(hwnd, kProcProp, reinterpret_cast<HANDLE>(original));
  }
}

// GetKeyState returns a negative value while a key is down, and answers for the time of the
// message being handled rather than for this instant. VK_MENU is the Alt key.
Integer ShiftState() {
  Integer shift = 0;
  if (GetKeyState(VK_SHIFT) < 0) shift |= kShiftMask;
  if (GetKeyState(VK_CONTROL) < 0) shift |= kCtrlMask;
  if (GetKeyState(VK_MENU) < 0) shift |= kAltMask;
  return shift;
}

// Reads the button bits of a mouse message. In a button-up message the released button is already
// missing: with left and right held, releasing the right one leaves only kLeftButton.
Integer ButtonsHeld(WPARAM wp) {
  Integer b = 0;
  if (wp & MK_LBUTTON) b |= kLeftButton;
  if (wp & MK_RBUTTON) b |= kRightButton;
  if (wp & MK_MBUTTON) b |= kMiddleButton;
  return b;
}

// Window places and image sizes both go through this one rounding, so a canvas's window and its
// image come out at the same number of pixels.
int Px(double v) { return static_cast<int>(RoundHalfEven(v)); }

// What the canvas and the editor take from a dialog manager: arrows and
// characters, never Tab, so that the dialog moves the focus on; while the
// editor is open also Enter and Escape, which commit and cancel the edit
// rather than press the dialog's default or cancel button.
LRESULT DialogCode(LRESULT base, bool editing, LPARAM lp) {
  LRESULT code = base | DLGC_WANTARROWS | DLGC_WANTCHARS;
  // `lp` points to the message the dialog manager is about to handle, or is null when it asks only
  // in general. DLGC_WANTMESSAGE claims just that one message.
  const MSG* m = reinterpret_cast<const MSG*>(lp);
  if (editing && m && m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
    code |= DLGC_WANTMESSAGE;
  return code;
}

// Copies code unit by code unit, without conversion. The copy also supplies the closing zero that
// the Win32 text calls need and a view does not promise.
std::wstring Wide(BStrView s) { return std::wstring(s.begin(), s.end()); }

// Shown within its parent (the control's own window may be hidden: a
// container draws an inactive control too).
bool Shown(HWND w) { return (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0; }

// Ignores case, so L"Edit" matches a window made with L"EDIT". A window whose class name cannot be
// read, such as a null one, gives false.
bool ClassIs(HWND w, const wchar_t* name) {
  wchar_t cls[32] = {};
  return GetClassNameW(w, cls, 32) > 0 && lstrcmpiW(cls, name) == 0;
}

}  // namespace

// --- the children ----------------------------------------------------------

// The window side of a visible child: its state and place are carried to
// its window.
template <class Interface>
class WinVisual : public ChildShell<Interface>, public MessageTarget {
 public:
  // Makes no window yet: each derived constructor calls Create with its own class and style, after
  // whatever checks it has.
  WinVisual(WinContainer& c, const ChildDesign& d) : ChildShell<Interface>(d), c_(c) {}
  ~WinVisual() override {
    // DestroyWindow sends messages before it returns, so this has to happen while the WinVisual
    // part of the object is still alive.
    if (hwnd_) DestroyWindow(hwnd_);
  }

  HWND hwnd() const { return hwnd_; }

  // Besides being the default for children without messages of their own, this answers for
  // messages sent while ~WinVisual destroys the window. The derived part is gone by then and
  // virtual calls end here, so its handlers cannot run on destroyed members.
  bool OnMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) override { return false; }
  WinContainer& owner() override { return c_; }

 protected:
  using ChildShell<Interface>::design_;
  using ChildShell<Interface>::visible_;
  using ChildShell<Interface>::enabled_;
  using ChildShell<Interface>::left_;
  using ChildShell<Interface>::top_;
  using ChildShell<Interface>::width_;
  using ChildShell<Interface>::height_;

  // This hook and the two after it do nothing before the window exists. Nothing is lost by that,
  // because Create reads the same fields when it makes the window.
  void EnabledChanged() override {
    if (hwnd_) EnableWindow(hwnd_, enabled_);
  }
  void VisibleChanged() override {
    // SW_SHOWNA shows the window without activating it, so making a child visible does not take
    // the focus from where it is.
    if (hwnd_) ShowWindow(hwnd_, visible_ ? SW_SHOWNA : SW_HIDE);
  }
  void Placed() override {
    if (hwnd_) MoveWindow(hwnd_, Px(left_), Px(top_), Px(width_), Px(height_), TRUE);
  }

  // Called once, from the constructor of the derived class. If it raises, hwnd_ is still null and
  // the destructor of this part has nothing to destroy.
  void Create(HWND parent, const wchar_t* cls, DWORD style, bool subclass) {
    style |= WS_CHILD | WS_CLIPSIBLINGS;
    if (visible_) style |= WS_VISIBLE;
    if (!enabled_) style |= WS_DISABLED;
    hwnd_ = CreateWindowExW(0, cls, L"", style, Px(left_), Px(top_), Px(width_), Px(height_),
                            parent, nullptr, Module(), nullptr);
    if (!hwnd_) Raise(ErrorCode::OutOfMemory, "no window for " + design_.name);
    // A later child of the design lies over the earlier ones (the bars and
    // the corner over a canvas wider or taller than the client area), as in
    // the software container; a new window would otherwise go under its
    // siblings.
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Attached last, so messages sent during creation get default handling and do not reach an
    // object still under construction.
    Attach(hwnd_, this, subclass);
  }

  // Focus bookkeeping shared by the canvas and the editor.
  void FocusIn(HWND previous) {
    c_.FocusArrived(previous);
    // FocusArrived can run the control's enter-focus code, which may move the focus on. The flag
    // therefore comes from where the focus is afterwards, and callers raise GotFocus only when it
    // is set.
    got_focus_ = GetFocus() == hwnd_;
  }
  void FocusOut(HWND next) {
    // LostFocus is raised only to match an earlier arrival. The flag is cleared before the event,
    // so a handler that moves the focus again cannot cause a second one. FocusLeft follows, which
    // puts LostFocus before the control's own exit-focus code.
    const bool had = got_focus_;
    got_focus_ = false;
    if (had) RaiseLostFocus();
    c_.FocusLeft(next);
  }
  virtual void RaiseLostFocus() {}

  WinContainer& c_;
  HWND hwnd_ = nullptr;
  bool got_focus_ = false;

};

namespace {

class WinTextBox;

// The canvas.
class WinPictureBox final : public WinVisual<IPictureBox> {
 public:
  WinPictureBox(WinContainer& c, const ChildDesign& d, HWND parent, FontRef font)
      : WinVisual(c, d), font_(std::move(font)) {
    CheckChildSize(d.name, "Width", width_);
    CheckChildSize(d.name, "Height", height_);
    UnitsPerPixel(d.scale_mode, false);
    // WS_CLIPCHILDREN keeps the copying of the image in WM_PAINT from drawing over the editor,
    // which is a child window of the canvas.
    Create(parent, kCanvasClass, WS_CLIPCHILDREN, false);
    MakeImage(Px(width_), Px(height_));
  }
  ~WinPictureBox() override {
    // GDI does not delete a bitmap or font properly while it is selected into a device context.
    // The context gets its first objects back, then it goes, and the canvas's own bitmap and font
    // follow.
    if (dc_) {
      SelectObject(dc_, original_bitmap_);
      if (original_font_) SelectObject(dc_, original_font_);
      DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
    if (hfont_) DeleteObject(hfont_);
  }

  WinTextBox* editor = nullptr;  // the text box inside, for its notifications

  // Scale units are pixels times units per pixel: at 15 units to the pixel, a canvas 100 pixels
  // wide answers 1500.
  Single ScaleWidth() const override {
    return static_cast<Single>(width_ * UnitsPerPixel(design_.scale_mode, false));
  }
  Single ScaleHeight() const override {
    return static_cast<Single>(height_ * UnitsPerPixel(design_.scale_mode, true));
  }
  Integer ScaleMode() const override { return design_.scale_mode; }
  Single ScaleX(Single value, Integer from, Integer to) const override {
    return ConvertScale(value, from, to, false);
  }
  Single ScaleY(Single value, Integer from, Integer to) const override {
    return ConvertScale(value, from, to, true);
  }
  // Measures in the image's device context with the canvas font selected, so the width agrees with
  // what drawing there produces. The length is passed along because the text need not end in a
  // zero; if measuring fails the answer is 0.
  Single TextWidth(BStrView text) override {
    HDC dc = MeasuringDC();
    ::SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.data()),
                          static_cast<int>(text.size()), &size);
    return static_cast<Single>(size.cx * UnitsPerPixel(design_.scale_mode, false));
  }
  void Cls() override {
    ::RECT r{0, 0, image_w_, image_h_};
    Fill(r, design_.back_color, "BackColor");
    Changed();
  }
  // The corners may come in either order and both belong to the box. FillRect leaves out the right
  // and bottom edge, hence the + 1: at one unit per pixel, x1 = 10 and x2 = 4 give left 4 and
  // right 11, which fills pixels 4 to 10.
  void FillBox(Single x1, Single y1, Single x2, Single y2, OleColor color) override {
    const double fx1 = x1 / UnitsPerPixel(design_.scale_mode, false);
    const double fx2 = x2 / UnitsPerPixel(design_.scale_mode, false);
    const double fy1 = y1 / UnitsPerPixel(design_.scale_mode, true);
    const double fy2 = y2 / UnitsPerPixel(design_.scale_mode, true);
    ::RECT r{Px(std::min(fx1, fx2)), Px(std::min(fy1, fy2)), Px(std::max(fx1, fx2)) + 1,
             Px(std::max(fy1, fy2)) + 1};
    Fill(r, color, "FillColor");
    Changed();
  }
  OleColor ForeColor() const override { return fore_color_; }
  void SetForeColor(OleColor color) override {
    // Translated first, since this raises for a value that is no colour; the old colour then stays
    // in force.
    COLORREF rgb = Translate(color, "ForeColor");
    fore_color_ = color;
    SetTextColor(dc_, rgb);
  }
  OleColor BackColor() const override { return design_.back_color; }
  FontRef Font() const override { return font_; }
  // Only stores the font. SelectCanvasFont brings it into the device context when the canvas next
  // measures or hands out hDC.
  void SetFont(FontRef font) override { font_ = std::move(font); }
  // The flag is kept and reported, no more: drawing goes into the image whether it is on or off.
  bool AutoRedraw() const override { return auto_redraw_; }
  void SetAutoRedraw(bool on) override { auto_redraw_ = on; }
  // Hands out the image's device context, prepared with the current font, text colour and
  // transparent background, since an earlier caller may have changed them. The canvas keeps
  // ownership. Invalidating before the caller draws is enough, because WM_PAINT is handled only
  // once messages are processed again.
  gdi::HDC hDC() override {
    SelectCanvasFont();
    SetTextColor(dc_, Translate(fore_color_, "ForeColor"));
    SetBkMode(dc_, gdi::TRANSPARENT);
    Changed();  // the caller is about to draw
    return FromHandle(dc_);
  }
  void SetFocus() override {
    if (!visible_ || !enabled_ || !c_.Enabled())
      Raise(ErrorCode::InvalidProcedureCall, "Picture1 cannot take the focus");
    if (GetFocus() != hwnd_) ::SetFocus(hwnd_);
  }
  std::u16string TypeName() const override { return u"PictureBox"; }

  HDC image_dc() { return dc_; }
  int image_width() const { return image_w_; }
  int image_height() const { return image_h_; }

  HDC MeasuringDC() {
    SelectCanvasFont();
    return dc_;
  }
  // The canvas owns the returned font and deletes it when it makes another. The result is null if
  // there has been no font to make one from.
  HFONT canvas_font() {
    SelectCanvasFont();
    return hfont_;
  }

  bool OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

 protected:
  void PrepareSize(double width, double height) override {
    // The new image is made before anything changes, so that a refusal
    // leaves the canvas as it was.
    pending_ = MakeBitmap(Px(width), Px(height));
  }
  void SizeChanged() override {
    // PrepareSize must have run for this same size. TakeImage makes the pending bitmap the
    // canvas's own, so the pointer is cleared, and Resize comes last so that its handler finds the
    // new size and image in place.
    TakeImage(pending_, Px(width_), Px(height_));
    pending_ = nullptr;
    Resize.Raise();
  }
  void RaiseLostFocus() override { LostFocus.Raise(); }

 private:
  // Resolves an OLE colour, which may name a system colour, to its present RGB value.
  COLORREF Translate(OleColor color, const char* what) const {
    COLORREF rgb = 0;
    if (FAILED(::OleTranslateColor(color, nullptr, &rgb)))
      Raise(ErrorCode::InvalidPropertyValue, design_.name + "." + what + ": not a colour");
    return rgb;
  }
  void Fill(const ::RECT& r, OleColor color, const char* what) {
    // The colour is translated before the brush exists, so a refused colour leaves no brush to
    // free.
    HBRUSH brush = ::CreateSolidBrush(Translate(color, what));
    ::FillRect(dc_, &r, brush);
    DeleteObject(brush);
  }
  HBITMAP MakeBitmap(int w, int h) {
    // The bitmap is made to match the screen, because a fresh memory context would give a
    // monochrome one. A width or height of 0 would also bring back a 1 by 1 monochrome bitmap, so
    // each is raised to at least 1.
    HDC screen = ::GetDC(nullptr);
    HBITMAP bm = ::CreateCompatibleBitmap(screen, std::max(w, 1), std::max(h, 1));
    ::ReleaseDC(nullptr, screen);
    if (!bm) Raise(ErrorCode::OutOfMemory, "no image of " + std::to_string(w) + " x " +
                                               std::to_string(h) + " for " + design_.name);
    return bm;
  }
  void MakeImage(int w, int h) {
    dc_ = ::CreateCompatibleDC(nullptr);
    if (!dc_) Raise(ErrorCode::OutOfMemory, "no device context for " + design_.name);
    bitmap_ = MakeBitmap(w, h);
    // SelectObject returns the bitmap the context was created with, which the destructor has to
    // put back.
    original_bitmap_ = SelectObject(dc_, bitmap_);
    image_w_ = w;
    image_h_ = h;
    ::RECT r{0, 0, std::max(w, 1), std::max(h, 1)};
    Fill(r, design_.back_color, "BackColor");
    SetBkMode(dc_, gdi::TRANSPARENT);
    SetTextColor(dc_, Translate(fore_color_, "ForeColor"));
  }
  // The new image keeps the old drawing where the two overlap; the rest is
  // the background colour.
  void TakeImage(HBITMAP bm, int w, int h) {
    // Going from 200 x 100 to 150 x 300, for example, fills the whole new bitmap with the
    // background and then copies the 150 x 100 pixels both sizes share, leaving the lower 200 rows
    // blank.
    HDC tmp = ::CreateCompatibleDC(nullptr);
    HGDIOBJ prev = SelectObject(tmp, bm);
    ::RECT all{0, 0, std::max(w, 1), std::max(h, 1)};
    HBRUSH brush = ::CreateSolidBrush(Translate(design_.back_color, "BackColor"));
    ::FillRect(tmp, &all, brush);
    DeleteObject(brush);
    ::BitBlt(tmp, 0, 0, std::min(w, image_w_), std::min(h, image_h_), dc_, 0, 0,
             gdi::SRCCOPY);
    // A bitmap can be selected into only one device context at a time, so `bm` leaves the
    // temporary one before dc_ takes it. Only then is the old bitmap free to be deleted.
    SelectObject(tmp, prev);
    DeleteDC(tmp);
    SelectObject(dc_, bm);
    DeleteObject(bitmap_);
    bitmap_ = bm;
    image_w_ = w;
    image_h_ = h;
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
  void SelectCanvasFont() {
    if (!font_) return;
    // The host's changes have to be in font_ before its revision is compared, or the cached GDI
    // font would be kept although the description had moved on.
    SyncFromOleFont(*font_);
    if (hfont_ && hfont_of_ == font_.get() && hfont_revision_ == font_->revision()) return;
    LOGFONTW lf;
    FontToLogFont(*font_, lf);
    HFONT made = ::CreateFontIndirectW(&lf);
    // When no GDI font can be made, the one selected before stays in use.
    if (!made) return;
    HGDIOBJ prev = SelectObject(dc_, made);
    // Only the first font replaced belongs to the context itself; later ones are the canvas's own.
    // The old hfont_ is deleted after the new one has taken its place in dc_.
    if (!original_font_) original_font_ = prev;
    if (hfont_) DeleteObject(hfont_);
    hfont_ = made;
    hfont_of_ = font_.get();
    hfont_revision_ = font_->revision();
  }
  void Changed() {
    // Only marks the window as out of date, so several drawings in a row cost one copy at the next
    // WM_PAINT.
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
  }
  void Mouse(Event<Integer&, Integer&, Single&, Single&>& event, Integer button, LPARAM lp) {
    Integer shift = ShiftState();
    // The coordinates are signed 16-bit values. While the mouse is captured it can be left of or
    // above the canvas: a low word of 0xFFFB must be read as -5, not as 65531.
    Single x = static_cast<Single>(static_cast<short>(LOWORD(lp)) *
                                   UnitsPerPixel(design_.scale_mode, false));
    Single y = static_cast<Single>(static_cast<short>(HIWORD(lp)) *
                                   UnitsPerPixel(design_.scale_mode, true));
    event.Raise(button, shift, x, y);
  }

  FontRef font_;
  OleColor fore_color_ = OleSystemColor(gdi::COLOR_WINDOWTEXT);
  bool auto_redraw_ = false;
  HDC dc_ = nullptr;
  // pending_ holds the new image from PrepareSize until SizeChanged takes it over.
  HBITMAP bitmap_ = nullptr, pending_ = nullptr;
  HGDIOBJ original_bitmap_ = nullptr, original_font_ = nullptr;
  HFONT hfont_ = nullptr;
  // Compared, never followed: together with the revision it tells whether hfont_ still matches
  // font_.
  const bx::Font* hfont_of_ = nullptr;
  std::uint64_t hfont_revision_ = 0;
  // The size asked for, which may be 0 although the bitmap itself is at least 1 x 1.
  int image_w_ = 0, image_h_ = 0;
};

// The label editor.
class WinTextBox final : public WinVisual<ITextBox> {
 public:
  WinTextBox(WinContainer& c, const ChildDesign& d, WinPictureBox* canvas, HWND parent)
      : WinVisual(c, d), canvas_(canvas) {
    Create(parent, L"EDIT", ES_AUTOHSCROLL | ES_LEFT, true);
    // Set after Create, so notifications the edit control sends while being made find no editor
    // and are ignored.
    if (canvas_) canvas_->editor = this;
  }

  BStr Text() const override {
    // The reported length is used only to size the buffer, with one place more for the closing
    // zero. The text is cut to the count GetWindowTextW really copied.
    int n = GetWindowTextLengthW(hwnd_);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(hwnd_, text.data(), n + 1);
    return BStr(text.begin(), text.begin() + n);
  }
  void SetText(BStr text) override {
    std::wstring w = Wide(text);
    // A single-line edit control reports this as EN_CHANGE, so inside a canvas setting the text
    // from code raises Change too, before this call returns.
    SetWindowTextW(hwnd_, w.c_str());
  }
  Long SelStart() const override {
    DWORD start = 0, end = 0;
    SendMessageW(hwnd_, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    return static_cast<Long>(start);
  }
  void SetSelStart(Long start) override {
    if (start < 0) Raise(ErrorCode::InvalidPropertyValue, "Text1.SelStart: negative");
    // Equal ends put the caret there with nothing selected, so SelStart has to be set before
    // SelLength: 2 and then 3 select positions 2 to 5.
    SendMessageW(hwnd_, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(start));
  }
  Long SelLength() const override {
    DWORD start = 0, end = 0;
    SendMessageW(hwnd_, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    return static_cast<Long>(end - start);
  }
  void SetSelLength(Long length) override {
    if (length < 0) Raise(ErrorCode::InvalidPropertyValue, "Text1.SelLength: negative");
    Long start = SelStart();
    SendMessageW(hwnd_, EM_SETSEL, static_cast<WPARAM>(start),
                 static_cast<LPARAM>(start + length));
  }
  void SetVisible(bool visible) override {
    // The editor writes in the canvas's font.
    if (visible && canvas_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(canvas_->canvas_font()), FALSE);
    // Compared before the base setter runs. The site hears of it only on a real change, and
    // afterwards, when EditorOpen already gives the new answer.
    const bool changed = visible != visible_;
    WinVisual::SetVisible(visible);
    if (changed) c_.site().KeysChanged();  // Enter and Escape are the editor's while it is open
  }
  void SetFocus() override {
    if (!visible_ || !enabled_ || !c_.Enabled() || (canvas_ && !canvas_->Visible()))
      Raise(ErrorCode::InvalidProcedureCall, "Text1 cannot take the focus");
    if (GetFocus() != hwnd_) ::SetFocus(hwnd_);
  }
  std::u16string TypeName() const override { return u"TextBox"; }

  // `code` is the upper half of the WM_COMMAND the canvas received for this window.
  void Notified(WORD code) {
    if (code == EN_CHANGE) Change.Raise();
  }

  bool OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
    auto original = reinterpret_cast<WNDPROC>(GetPropW(hwnd, kProcProp));
    switch (msg) {
      case WM_GETDLGCODE:
        // DLGC_HASSETSEL tells the dialog manager that this window understands EM_SETSEL, as edit
        // controls do.
        result = DialogCode(DLGC_HASSETSEL, IsWindowVisible(hwnd) != FALSE, lp);
        return true;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN: {
        // KeyDown takes the key by reference. The message is then passed on by hand with the
        // resulting code, so a handler can also turn one key into another.
        Integer key = static_cast<Integer>(wp), shift = ShiftState();
        KeyDown.Raise(key, shift);
        // A handler that clears the key code takes the key from the editor;
        // so does one that closed the editor.
        if (key == 0 || !IsWindow(hwnd) || !IsWindowVisible(hwnd)) {
          result = 0;
          return true;
        }
        result = CallWindowProcW(original, hwnd, msg, static_cast<WPARAM>(key), lp);
        return true;
      }
      case WM_CHAR:
        // Enter and Escape end an edit through KeyDown; the editor does not
        // beep at them.
        if (wp == '\r' || wp == 27) {
          result = 0;
          return true;
        }
        return false;
      case WM_SETFOCUS:
        // The enter-focus code runs before the edit control sets up its caret, and GotFocus comes
        // after both, provided the focus is still here. On the way out the edit control finishes
        // first, then LostFocus follows.
        FocusIn(reinterpret_cast<HWND>(wp));
        result = CallWindowProcW(original, hwnd, msg, wp, lp);
        if (got_focus_) GotFocus.Raise();
        return true;
      case WM_KILLFOCUS:
        result = CallWindowProcW(original, hwnd, msg, wp, lp);
        FocusOut(reinterpret_cast<HWND>(wp));
        return true;
      default:
        return false;
    }
  }

 protected:
  void RaiseLostFocus() override { LostFocus.Raise(); }

 private:
  WinPictureBox* canvas_;
};

// Defined after WinTextBox because it calls that class's members. `result` is 0 unless a case sets
// it.
bool WinPictureBox::OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      ::BitBlt(dc, 0, 0, image_w_, image_h_, dc_, 0, 0, gdi::SRCCOPY);
      EndPaint(hwnd, &ps);
      return true;
    }
    case WM_PRINTCLIENT:
      ::BitBlt(reinterpret_cast<HDC>(wp), 0, 0, image_w_, image_h_, dc_, 0, 0, gdi::SRCCOPY);
      return true;
    case WM_ERASEBKGND:
      // Claims the background as erased, since WM_PAINT covers it from the image.
      result = 1;
      return true;
    case WM_GETDLGCODE:
      result = DialogCode(0, editor && editor->Visible(), lp);
      return true;
    case WM_COMMAND:
      // `lp` names the window that sent the notification; only the editor's are passed on.
      if (editor && reinterpret_cast<HWND>(lp) == editor->hwnd()) editor->Notified(HIWORD(wp));
      return true;
    case WM_SETFOCUS:
      FocusIn(reinterpret_cast<HWND>(wp));
      if (got_focus_) GotFocus.Raise();
      return true;
    case WM_KILLFOCUS:
      FocusOut(reinterpret_cast<HWND>(wp));
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      Integer key = static_cast<Integer>(wp), shift = ShiftState();
      KeyDown.Raise(key, shift);
      // A key pressed with Alt still goes to the default procedure after the event, so the
      // system's own Alt combinations keep working. A plain key ends here.
      return msg == WM_KEYDOWN;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      const Integer button = msg == WM_LBUTTONDOWN   ? kLeftButton
                             : msg == WM_RBUTTONDOWN ? kRightButton
                                                     : kMiddleButton;
      // Taking the focus before the event means that an open editor has lost it, and raised
      // LostFocus, by the time MouseDown runs. The capture brings later moves and the release here
      // even when the pointer leaves the canvas.
      if (GetFocus() != hwnd) ::SetFocus(hwnd);
      SetCapture(hwnd);
      Mouse(MouseDown, button, lp);
      return true;
    }
    case WM_LBUTTONDBLCLK:
      // The system sends this in place of the second press, so a double click raises MouseDown,
      // MouseUp, DblClick and MouseUp, in that order.
      DblClick.Raise();
      return true;
    case WM_MOUSEWHEEL:
      // The delta comes in multiples of WHEEL_DELTA, which is 120: 240 makes two notches, positive
      // meaning away from the user.
      c_.Wheel(GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA);
      return true;
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      // Only the left button double-clicks; another button's second press
      // is a press like the first.
      Mouse(MouseDown, msg == WM_RBUTTONDBLCLK ? kRightButton : kMiddleButton, lp);
      return true;
    case WM_MOUSEMOVE:
      Mouse(MouseMove, ButtonsHeld(wp), lp);
      return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const Integer button = msg == WM_LBUTTONUP   ? kLeftButton
                             : msg == WM_RBUTTONUP ? kRightButton
                                                   : kMiddleButton;
      Mouse(MouseUp, button, lp);
      // With several buttons down, the capture is kept until the last is released.
      if (ButtonsHeld(wp) == 0 && GetCapture() == hwnd) ReleaseCapture();
      return true;
    }
    default:
      return false;
  }
}

// Keeps Min, Max and Value itself and uses the system bar as a display and a source of
// notifications. Min may be greater than Max; the value then runs backwards along the bar, and
// ToBar and FromBar translate between the two.
class WinScrollBar final : public WinVisual<IScrollBar> {
 public:
  WinScrollBar(WinContainer& c, const ChildDesign& d, HWND parent)
      : WinVisual(c, d), vertical_(d.kind == ControlKind::VScrollBar) {
    Create(parent, L"SCROLLBAR", vertical_ ? SBS_VERT : SBS_HORZ, true);
    Show();
  }

  Integer Min() const override { return min_; }
  void SetMin(Integer v) override {
    min_ = v;
    Show();
    // A value outside the new range is pulled in, which raises Change: with Value 10 and Max 100,
    // setting Min to 20 moves Value to 20.
    ClampValue();
  }
  Integer Max() const override { return max_; }
  void SetMax(Integer v) override {
    max_ = v;
    Show();
    ClampValue();
  }
  Integer Value() const override { return value_; }
  void SetValue(Integer v) override {
    if (v < Low() || v > High())
      Raise(ErrorCode::InvalidPropertyValue,
            design_.name + ".Value: " + std::to_string(v) + " is outside Min ... Max");
    // Setting the value it already has raises no Change. Otherwise the value is stored and shown
    // before the event, so a handler reads the new one.
    if (v == value_) return;
    value_ = v;
    Show();
    Change.Raise();
  }
  Integer SmallChange() const override { return small_; }
  void SetSmallChange(Integer v) override {
    if (v < 1) Raise(ErrorCode::InvalidPropertyValue, design_.name + ".SmallChange: below 1");
    small_ = v;
  }
  Integer LargeChange() const override { return large_; }
  void SetLargeChange(Integer v) override {
    if (v < 1) Raise(ErrorCode::InvalidPropertyValue, design_.name + ".LargeChange: below 1");
    large_ = v;
  }
  std::u16string TypeName() const override { return vertical_ ? u"VScrollBar" : u"HScrollBar"; }

  // A notification of the bar (WM_HSCROLL / WM_VSCROLL).
  void Scrolled(int code) {
    // Down and right always lead toward Max. With Min 100 and Max 0 the sign is -1, so one line
    // down from 40 with SmallChange 1 gives 39.
    const int sign = min_ <= max_ ? 1 : -1;
    switch (code) {
      case SB_LINEUP: StepBy(-sign * small_); break;
      case SB_LINEDOWN: StepBy(sign * small_); break;
      case SB_PAGEUP: StepBy(-sign * large_); break;
      case SB_PAGEDOWN: StepBy(sign * large_); break;
      case SB_TOP: Trapped([&] { SetValue(min_); }); break;
      case SB_BOTTOM: Trapped([&] { SetValue(max_); }); break;
      case SB_THUMBTRACK: {
        tracking_ = true;
        // Dragging raises Scroll but leaves Value alone; Value changes when the thumb is let go.
        Scroll.Raise();
        break;
      }
      case SB_THUMBPOSITION: {
        tracking_ = false;
        // Asks the bar for its full 32-bit track position, as the notification itself carries only
        // 16 bits of it.
        SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        GetScrollInfo(hwnd_, SB_CTL, &si);
        Integer v = FromBar(si.nTrackPos);
        Trapped([&] { SetValue(v); });
        break;
      }
      default: break;
    }
  }

 private:
  Integer Low() const { return std::min(min_, max_); }
  Integer High() const { return std::max(min_, max_); }
  // The bar's own range runs low to high; a reversed range is mirrored.
  int ToBar(Integer v) const { return min_ <= max_ ? v : Low() + High() - v; }
  // The inverse of ToBar: with Min 10 and Max 0 the sum is 10, so Value 3 is shown at 7 and
  // position 7 gives 3 again. Clamping comes before the narrowing to Integer.
  Integer FromBar(int pos) const {
    int v = min_ <= max_ ? pos : Low() + High() - pos;
    return static_cast<Integer>(std::clamp(v, static_cast<int>(Low()), static_cast<int>(High())));
  }
  void Show() {
    // SIF_DISABLENOSCROLL keeps a bar with nothing to scroll visible but disabled, where it would
    // otherwise be hidden.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_POS | SIF_DISABLENOSCROLL, Low(), High(), 0,
                  ToBar(value_), 0};
    SetScrollInfo(hwnd_, SB_CTL, &si, TRUE);
  }
  void ClampValue() {
    Integer v = static_cast<Integer>(std::clamp(value_, Low(), High()));
    if (v != value_) SetValue(v);
  }

 public:
  bool vertical() const { return vertical_; }
  // Moves the value by `delta`, clamped to the range; false when it could
  // not move.
  bool StepBy(int delta) {
    // Added up and clamped as int before it is narrowed: 32760 plus 100 makes 32860, which becomes
    // 32767 in the default range and does not overflow. Wheel stops stepping when the answer is
    // false.
    int v = std::clamp(value_ + delta, static_cast<int>(Low()), static_cast<int>(High()));
    if (v == value_) return false;
    Trapped([&] { SetValue(static_cast<Integer>(v)); });
    return true;
  }

 private:
  bool vertical_;
  bool tracking_ = false;
  Integer min_ = 0, max_ = 32767, value_ = 0, small_ = 1, large_ = 1;
};

// Swallowing the left button's press and double press also means the system button neither looks
// pressed nor reports a click for them.
class WinCommandButton final : public WinVisual<ICommandButton> {
 public:
  WinCommandButton(WinContainer& c, const ChildDesign& d, HWND parent) : WinVisual(c, d) {
    Create(parent, L"BUTTON", BS_PUSHBUTTON, true);
  }
  std::u16string TypeName() const override { return u"CommandButton"; }
  bool OnMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result) override {
    // The corner never takes the focus.
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
      result = 0;
      return true;
    }
    return false;
  }
};

// Has no window of its own. The system timer belongs to the control window, whose WM_TIMER comes
// back to this object by its id; the destructor needs that window to exist still.
class WinTimer final : public ChildDispatch<ITimer> {
 public:
  WinTimer(WinContainer& c, const ChildDesign& d, UINT_PTR id)
      : c_(c), d_(d), id_(id), enabled_(d.enabled), interval_(d.interval) {
    Restart();
  }
  ~WinTimer() override { KillTimer(static_cast<HWND>(c_.hwnd()), id_); }

  UINT_PTR id() const { return id_; }
  const std::string& Name() const override { return d_.name; }
  ControlKind Kind() const override { return ControlKind::Timer; }
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override {
    enabled_ = enabled;
    Restart();
  }
  Long Interval() const override { return interval_; }
  void SetInterval(Long ms) override {
    // An interval of 0 is accepted and stops the timer, as Restart sets none for it.
    if (ms < 0 || ms > 65535)
      Raise(ErrorCode::InvalidPropertyValue,
            d_.name + ".Interval: " + std::to_string(ms) + " is not 0 ... 65535 ms");
    interval_ = ms;
    Restart();
  }
  std::u16string TypeName() const override { return u"Timer"; }

  void Fire() { Timer.Raise(); }

 private:
  void Restart() {
    HWND hwnd = static_cast<HWND>(c_.hwnd());
    // The running timer is ended first, so each change of Enabled or Interval begins a full new
    // interval.
    KillTimer(hwnd, id_);
    if (enabled_ && interval_ > 0) SetTimer(hwnd, id_, static_cast<UINT>(interval_), nullptr);
  }

  WinContainer& c_;
  ChildDesign d_;
  UINT_PTR id_;
  bool enabled_;
  Long interval_;
};

// The control's own window: it routes the bars' notifications and the timers.
class ControlWindowTarget final : public MessageTarget {
 public:
  explicit ControlWindowTarget(WinContainer& c) : c_(c) {}
  WinContainer& owner() override { return c_; }
  bool OnMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
    switch (msg) {
      case WM_HSCROLL:
      case WM_VSCROLL:
      case WM_TIMER:
      case WM_SETFOCUS:
      case WM_PRINTCLIENT:
      case WM_MOUSEWHEEL:
        // These messages are the container's business and end there; the others get the default
        // handling.
        result = static_cast<LRESULT>(c_.WindowMessage(msg, wp, lp));
        return true;
      default:
        return false;
    }
  }

 private:
  WinContainer& c_;
};

// Set right before the control window passes the focus to a child and consumed by FocusArrived
// within that same call. The child itself sees only the control window as the previous focus,
// which would look like a move inside the control.
HWND g_entering_from = nullptr;  // the real previous focus when the control window passes it on

}  // namespace

// The fallback when the site offers no ambient font; 8.25 points are 11 pixels at 96 dots per inch
// (8.25 * 96 / 72).
FontRef DefaultFont() { return std::make_shared<Font>(u"MS Sans Serif", 8.25); }

WinContainer::WinContainer(ContainerSite& site) : site_(site) {
  RegisterClasses();
  // Starts hidden, without size, under the parking window. WS_EX_CONTROLPARENT lets a dialog
  // manager look among the control's children when it moves the focus.
  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kControlClass, L"",
                          WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                          ParkingWindow(), nullptr, Module(), nullptr);
  if (!hwnd_) Raise(ErrorCode::OutOfMemory, "no window for the control");
  static_assert(sizeof(ControlWindowTarget*) <= sizeof(void*));
  // The window property is the only place that keeps this object; the destructor fetches it from
  // there and deletes it.
  Attach(static_cast<HWND>(hwnd_), new ControlWindowTarget(*this), false);
}

WinContainer::~WinContainer() {
  HWND hwnd = static_cast<HWND>(hwnd_);
  // Read before the property is removed below, as nothing else knows the pointer.
  auto* target = static_cast<ControlWindowTarget*>(GetPropW(hwnd, kTargetProp));
  // No notification may reach the control any more; the children go in
  // reverse order, so an editor goes before the canvas that holds it.
  control_ = nullptr;
  while (!children_.empty()) children_.pop_back();
  // With the property gone, messages sent by DestroyWindow get default handling. The target is
  // deleted only after the window has ended.
  RemovePropW(hwnd, kTargetProp);
  DestroyWindow(hwnd);
  delete target;
}

void WinContainer::Load(const FormDesign& design) {
  children_.clear();
  UINT_PTR timer_id = kTimerBase;
  for (const ChildDesign& d : design) {
    HWND parent = static_cast<HWND>(hwnd_);
    WinPictureBox* canvas = nullptr;
    if (!d.parent.empty()) {
      // FindControl sees only the children made so far, so a canvas must stand before its contents
      // in the design. A parent that is not found, or is no canvas, leaves the child directly in
      // the control window.
      canvas = dynamic_cast<WinPictureBox*>(FindControl(d.parent));
      if (canvas) parent = canvas->hwnd();
    }
    switch (d.kind) {
      case ControlKind::PictureBox:
        children_.push_back(std::make_unique<WinPictureBox>(*this, d, parent, AmbientFont()));
        break;
      case ControlKind::TextBox:
        children_.push_back(std::make_unique<WinTextBox>(*this, d, canvas, parent));
        break;
      case ControlKind::HScrollBar:
      case ControlKind::VScrollBar:
        children_.push_back(std::make_unique<WinScrollBar>(*this, d, parent));
        break;
      case ControlKind::Timer:
        children_.push_back(std::make_unique<WinTimer>(*this, d, timer_id++));
        break;
      case ControlKind::CommandButton:
        children_.push_back(std::make_unique<WinCommandButton>(*this, d, parent));
        break;
    }
  }
}

void WinContainer::SetParentWindow(void* parent) {
  HWND hwnd = static_cast<HWND>(hwnd_);
  // Without a host window the control goes back to the parking window, so it does not end together
  // with a parent the host destroys.
  HWND p = parent ? static_cast<HWND>(parent) : ParkingWindow();
  if (GetParent(hwnd) != p) SetParent(hwnd, p);
}

void WinContainer::SetRect(int left, int top, int width, int height) {
  HWND hwnd = static_cast<HWND>(hwnd_);
  ::RECT old{};
  GetClientRect(hwnd, &old);
  MoveWindow(hwnd, left, top, std::max(width, 0), std::max(height, 0), TRUE);
  ::RECT now{};
  GetClientRect(hwnd, &now);
  // Only a changed client size counts as a resize; a mere move does not reach the control.
  if ((now.right != old.right || now.bottom != old.bottom) && control_)
    control_->UserControl_Resize();
}

void WinContainer::SetVisible(bool visible) {
  ShowWindow(static_cast<HWND>(hwnd_), visible ? SW_SHOWNA : SW_HIDE);
}

void* WinContainer::ChildWindow(std::string_view name) const {
  for (const auto& c : children_) {
    if (c->Name() != name) continue;
    if (auto* p = dynamic_cast<WinPictureBox*>(c.get())) return p->hwnd();
    if (auto* t = dynamic_cast<WinTextBox*>(c.get())) return t->hwnd();
    if (auto* s = dynamic_cast<WinScrollBar*>(c.get())) return s->hwnd();
    if (auto* b = dynamic_cast<WinCommandButton*>(c.get())) return b->hwnd();
  }
  // Reached for an unknown name and also for a timer, which has no window.
  return nullptr;
}

// Gives the context of the first canvas in design order as it stands, without selecting font or
// colours as hDC does; 0 when there is no canvas.
std::uint32_t WinContainer::CanvasDC() {
  for (const auto& c : children_)
    if (auto* p = dynamic_cast<WinPictureBox*>(c.get())) return FromHandle(p->image_dc());
  return 0;
}

// The client area as the user sees it, at 1:1 in `mem`: the face colour,
// then the children from the bottom of their stacking order up (the canvas
// from its image, where it is scrolled to; the bars, the corner and the
// editor painted by themselves: the system's controls paint into a device
// context passed with WM_PAINT, which Wine's scroll bar does not for WM_PRINT).
void WinContainer::Compose(void* mem_dc, int width, int height) {
  HDC mem = static_cast<HDC>(mem_dc);
  HWND hwnd = static_cast<HWND>(hwnd_);
  ::RECT all{0, 0, width, height};
  ::FillRect(mem, &all, GetSysColorBrush(gdi::COLOR_BTNFACE));
  // GetWindow lists siblings from the top of the stacking order down, so the list is walked in
  // reverse to paint the lowest first.
  std::vector<HWND> order;
  for (HWND w = GetWindow(hwnd, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) order.push_back(w);
  auto place = [&](HWND w) {
    ::RECT r{};
    GetWindowRect(w, &r);
    // Screen to client coordinates of the control; the 2 treats the rectangle as its two corner
    // points.
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<::POINT*>(&r), 2);
    return r;
  };
  // Each painted into an image of its own size (the controls clip to their
  // client rectangle in device units), then copied to its place.
  auto print = [&](HWND w) {
    const ::RECT r = place(w);
    const int cw = r.right - r.left, ch = r.bottom - r.top;
    if (cw <= 0 || ch <= 0) return;
    HDC one = CreateCompatibleDC(mem);
    HBITMAP bm = CreateCompatibleBitmap(mem, cw, ch);
    if (one && bm) {
      HGDIOBJ was = SelectObject(one, bm);
      // A control that paints nothing (a scroll bar while the control's
      // window is hidden) leaves the face colour.
      ::RECT own{0, 0, cw, ch};
      ::FillRect(one, &own, GetSysColorBrush(gdi::COLOR_BTNFACE));
      SendMessageW(w, WM_PAINT, reinterpret_cast<WPARAM>(one), 0);
      ::BitBlt(mem, r.left, r.top, cw, ch, one, 0, 0, gdi::SRCCOPY);
      SelectObject(one, was);
    }
    if (bm) DeleteObject(bm);
    if (one) DeleteDC(one);
  };
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    HWND w = *it;
    if (!Shown(w)) continue;
    WinPictureBox* canvas = nullptr;
    for (const auto& c : children_) {
      auto* p = dynamic_cast<WinPictureBox*>(c.get());
      if (p && p->hwnd() == w) canvas = p;
    }
    if (!canvas) {
      print(w);
      continue;
    }
    // The canvas's window shows its image from the top left corner.
    const ::RECT r = place(w);
    // The canvas may be scrolled to a negative place. With cx = -30, an image and window 200 wide
    // and a client width of 100, l is 0 and rgt is 100, and the copy starts at image column 30.
    const int cx = r.left, cy = r.top;
    const int l = std::max(0, cx), t = std::max(0, cy);
    const int rgt = std::min({width, static_cast<int>(r.right), cx + canvas->image_width()});
    const int btm = std::min({height, static_cast<int>(r.bottom), cy + canvas->image_height()});
    if (rgt > l && btm > t)
      ::BitBlt(mem, l, t, rgt - l, btm - t, canvas->image_dc(), l - cx, t - cy, gdi::SRCCOPY);
    // The editor is a child of the canvas's window, so the outer walk does not meet it; it is
    // painted after the image it lies on.
    for (HWND inner = GetWindow(w, GW_CHILD); inner; inner = GetWindow(inner, GW_HWNDNEXT))
      if (Shown(inner)) print(inner);
  }
}

void WinContainer::Draw(void* dc, int left, int top, int right, int bottom) {
  HDC target = static_cast<HDC>(dc);
  ::RECT client{};
  GetClientRect(static_cast<HWND>(hwnd_), &client);
  const int w = client.right, h = client.bottom;
  // Nothing to draw, or nowhere to put it.
  if (w <= 0 || h <= 0 || right == left || bottom == top) return;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // Made from the screen's context for the same reason as in MakeBitmap: from `mem` it would be
  // monochrome.
  HBITMAP image = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(nullptr, screen);
  if (!mem || !image) {
    if (mem) DeleteDC(mem);
    if (image) DeleteObject(image);
    return;
  }
  HGDIOBJ previous = SelectObject(mem, image);
  Compose(mem, w, h);
  // Into the bounds, scaled to them; the copy writes nothing outside them.
  if (right - left == w && bottom - top == h) {
    ::BitBlt(target, left, top, w, h, mem, 0, 0, gdi::SRCCOPY);
  } else {
    // COLORONCOLOR drops surplus rows and columns when shrinking, where the default mode would
    // merge their bits and darken the picture. The context is the host's, so its old mode is put
    // back.
    const int mode = SetStretchBltMode(target, COLORONCOLOR);
    ::StretchBlt(target, left, top, right - left, bottom - top, mem, 0, 0, w, h, gdi::SRCCOPY);
    if (mode) SetStretchBltMode(target, mode);
  }
  SelectObject(mem, previous);
  DeleteObject(image);
  DeleteDC(mem);
}

Single WinContainer::ScaleWidth() const {
  ::RECT r{};
  GetClientRect(static_cast<HWND>(hwnd_), &r);
  // In pixels; a client rectangle starts at 0, so its right edge is its width.
  return static_cast<Single>(r.right);
}

Single WinContainer::ScaleHeight() const {
  ::RECT r{};
  GetClientRect(static_cast<HWND>(hwnd_), &r);
  return static_cast<Single>(r.bottom);
}

void WinContainer::Refresh() {
  // RDW_UPDATENOW paints before the call returns, children included.
  RedrawWindow(static_cast<HWND>(hwnd_), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void WinContainer::SetEnabled(bool enabled) {
  // Kept besides the window's own state, for Wheel to consult.
  enabled_ = enabled;
  EnableWindow(static_cast<HWND>(hwnd_), enabled);
}

FontRef WinContainer::AmbientFont() {
  FontRef font = site_.AmbientFont();
  return font ? font : DefaultFont();
}

void WinContainer::PropertyChanged(BStrView name) { site_.PropertyChanged(name); }

// In design order. The pointers are borrowed and end with the next Load or with the container.
std::vector<IControl*> WinContainer::Controls() {
  std::vector<IControl*> out;
  for (const auto& c : children_) out.push_back(c.get());
  return out;
}

IControl* WinContainer::FindControl(std::string_view name) {
  // The comparison is exact, including case, and the first match wins.
  for (const auto& c : children_)
    if (c->Name() == name) return c.get();
  return nullptr;
}

void WinContainer::RaiseEvent(DispId id, std::span<Variant> args) { site_.FireEvent(id, args); }

void WinContainer::MsgBox(BStrView text) {
  std::wstring w = Wide(text);
  MessageBoxW(static_cast<HWND>(hwnd_), w.c_str(), L"BxList", MB_OK);
}

bool WinContainer::Contains(void* window) const {
  HWND w = static_cast<HWND>(window);
  HWND self = static_cast<HWND>(hwnd_);
  // IsChild looks through all levels, so the editor inside the canvas counts too. A null window,
  // as when the focus leaves for another program, is outside.
  return w && (w == self || IsChild(self, w));
}

void WinContainer::Wheel(int notches) {
  if (!enabled_ || notches == 0) return;
  for (const auto& c : children_) {
    auto* bar = dynamic_cast<WinScrollBar*>(c.get());
    if (!bar || !bar->vertical() || !bar->Visible() || !bar->Enabled()) continue;
    // The control may set the step; without a positive answer it is three times SmallChange. With
    // SmallChange 1, two notches up then lower the value by 6, in two steps that each raise
    // Change, ending early at the limit of the range.
    int step = control_ ? control_->WheelStep() : 0;
    if (step <= 0) step = bar->SmallChange() * 3;
    for (int i = 0; i < std::abs(notches); ++i)
      if (!bar->StepBy(notches > 0 ? -step : step)) break;
    // Only the first vertical bar that is visible and enabled is moved.
    return;
  }
}

bool WinContainer::EditorOpen() const {
  for (const auto& c : children_)
    if (auto* t = dynamic_cast<WinTextBox*>(c.get()); t && t->Visible()) return true;
  return false;
}

// Lets the control claim a key before the host acts on it. True means that the key was delivered
// here and the host must not process it further.
bool WinContainer::TranslateKey(const void* message) {
  const MSG* m = static_cast<const MSG*>(message);
  if (!m || m->message != WM_KEYDOWN) return false;
  HWND focus = GetFocus();
  // Keys are claimed only while a child has the focus, not the control window itself.
  if (!Contains(focus) || focus == static_cast<HWND>(hwnd_)) return false;
  const bool editing = EditorOpen() && IsWindowVisible(focus) && ClassIs(focus, L"Edit");
  switch (m->wParam) {
    case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT:
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
      break;
    case VK_SPACE:  // the canvas toggles the current row
      // While editing, the space must take the normal way, where TranslateMessage turns it into a
      // character; the direct dispatch below delivers only the key press.
      if (editing) return false;
      break;
    case VK_RETURN: case VK_ESCAPE: case VK_DELETE:
      // Outside an edit these keys stay with the host, for example for a dialog's default and
      // cancel buttons.
      if (!editing) return false;
      break;
    default:
      return false;
  }
  MSG to_focus = *m;
  // Sent to the window that has the focus, whatever window the host's message named.
  to_focus.hwnd = focus;
  DispatchMessageW(&to_focus);
  return true;
}

void WinContainer::FocusArrived(void* previous) {
  HWND from = static_cast<HWND>(previous);
  // The focus came by way of the control window, so the window that had it before that is taken
  // instead.
  if (from == static_cast<HWND>(hwnd_)) {
    from = g_entering_from;
    g_entering_from = nullptr;
  }
  // A move between canvas and editor is no entry into the control. For a real one the site is told
  // before the control's code runs; FocusLeft keeps the opposite order.
  if (Contains(from)) return;
  site_.FocusChanged(true);
  if (control_) control_->UserControl_EnterFocus();
}

void WinContainer::FocusLeft(void* next) {
  if (Contains(next)) return;
  if (control_) control_->UserControl_ExitFocus();
  site_.FocusChanged(false);
}

long long WinContainer::WindowMessage(unsigned message, unsigned long long wparam,
                                      long long lparam) {
  switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL: {
      HWND bar = reinterpret_cast<HWND>(lparam);
      for (const auto& c : children_) {
        auto* s = dynamic_cast<WinScrollBar*>(c.get());
        // The bar is found by the window handle the notification carries.
        if (s && s->hwnd() == bar) s->Scrolled(LOWORD(wparam));
      }
      return 0;
    }
    case WM_TIMER:
      for (const auto& c : children_) {
        auto* t = dynamic_cast<WinTimer*>(c.get());
        if (t && t->id() == wparam) t->Fire();
      }
      return 0;
    case WM_SETFOCUS: {
      // The control's own window passes the focus on to the canvas, or to
      // the editor while it is open.
      for (const auto& c : children_) {
        auto* t = dynamic_cast<WinTextBox*>(c.get());
        if (t && t->Visible()) {
          // Noted before SetFocus, because the editor's WM_SETFOCUS, and with it FocusArrived,
          // runs inside that call.
          g_entering_from = reinterpret_cast<HWND>(wparam);
          ::SetFocus(t->hwnd());
          return 0;
        }
      }
      for (const auto& c : children_) {
        auto* p = dynamic_cast<WinPictureBox*>(c.get());
        if (p && p->Visible() && p->Enabled()) {
          g_entering_from = reinterpret_cast<HWND>(wparam);
          ::SetFocus(p->hwnd());
          return 0;
        }
      }
      // With no child able to take it, the focus stays on the control window.
      return 0;
    }
    case WM_PRINTCLIENT: {
      ::RECT client{};
      GetClientRect(static_cast<HWND>(hwnd_), &client);
      // Drawn at its own size, so the plain copy in Draw is used and nothing is scaled.
      Draw(reinterpret_cast<HDC>(wparam), 0, 0, client.right, client.bottom);
      return 0;
    }
    case WM_MOUSEWHEEL:
      // For wheel messages that reach the control window itself; the canvas handles its own in the
      // same way.
      Wheel(GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA);
      return 0;
    default:
      return 0;
  }
}

}  // namespace bx::win32
