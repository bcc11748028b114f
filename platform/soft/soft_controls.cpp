#include "platform/soft/soft_controls.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/runtime/checked_math.h"
#include "platform/runtime/scoped_change.h"

namespace bx::soft {

// --- picture box -----------------------------------------------------------------

namespace {

// Pixels are at 96 dots per inch; a twip is 1/1440 inch, a point 1/72 inch,
// a HIMETRIC unit 1/100 mm. A character cell is 120 twips wide and 240 twips
// tall (8 x 16 pixels), as the classic platform defines the character mode.

int PixelCount(double extent) { return static_cast<int>(RoundHalfEven(extent)); }

// A 32-bit bitmap of at least one pixel: the image of an empty box still has
// a bitmap, so that its device context always has something selected.
gdi::HBITMAP MakeImageBitmap(int width, int height) {
  gdi::HBITMAP bitmap = 0;
  try {
    bitmap = gdi::CreateBitmapFromPixels(std::max(width, 1), std::max(height, 1), nullptr);
  } catch (const std::bad_alloc&) {
    bitmap = 0;
  }
  if (!bitmap)
    Raise(ErrorCode::OutOfMemory, "no memory for a " + std::to_string(width) + " x " +
                                      std::to_string(height) + " picture box image");
  return bitmap;
}

void FillPixels(const gdi::PixelView& view, int x0, int y0, int x1, int y1,
                std::uint32_t color) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, view.width);
  y1 = std::min(y1, view.height);
  for (int y = y0; y < y1; ++y)
    std::fill(view.pixels + static_cast<size_t>(y) * view.stride_pixels + x0,
              view.pixels + static_cast<size_t>(y) * view.stride_pixels + x1, color);
}

// Counts the changes of the system colours, metrics and font objects (the
// hook below runs before each), so that a colour translated since the last
// one still holds.
std::uint64_t system_changes = 0;

// The boxes with a paint waiting. A change of the system colours or of a
// font object changes what such a paint would draw, so those run first.
std::vector<SoftPictureBox*>& BoxesWaiting() {
  static std::vector<SoftPictureBox*> boxes;
  return boxes;
}

void Forget(SoftPictureBox* box) {
  auto& boxes = BoxesWaiting();
  boxes.erase(std::remove(boxes.begin(), boxes.end(), box), boxes.end());
}

}  // namespace

void SoftPictureBox::SettleAllPendingPaints() {
  ++system_changes;
  // A paint may make another box's paint wait (it never does in this
  // control, but the list is copied so that it could).
  const std::vector<SoftPictureBox*> boxes = BoxesWaiting();
  for (SoftPictureBox* box : boxes) box->SettlePendingPaint();
}

SoftPictureBox::SoftPictureBox(ChildSite& site, const ChildDesign& design, FontRef font)
    : SoftVisual(site, design), font_(std::move(font)) {
  CheckChildSize(design.name, "Width", width_);
  CheckChildSize(design.name, "Height", height_);
  UnitsPerPixel(design.scale_mode, false);  // refuses a design with an unknown mode
  static const bool hooked = [] {
    gdi::SetBeforeSystemChange(&SoftPictureBox::SettleAllPendingPaints);
    Font::SetBeforeChange(&SoftPictureBox::SettleAllPendingPaints);
    return true;
  }();
  (void)hooked;
}

SoftPictureBox::~SoftPictureBox() {
  // A paint still waiting is dropped: nobody can look at this image again.
  if (pending_paint_) Forget(this);
  pending_paint_ = nullptr;
  if (!dc_) return;
  gdi::SelectObject(dc_, original_bitmap_);
  if (original_font_) gdi::SelectObject(dc_, original_font_);
  gdi::DeleteObject(bitmap_);
  if (hfont_) gdi::DeleteObject(hfont_);
  gdi::DeleteDC(dc_);
}

void SoftPictureBox::EnsureImage() {
  if (dc_) return;
  const int w = PixelCount(width_), h = PixelCount(height_);
  gdi::HBITMAP bitmap = MakeImageBitmap(w, h);
  gdi::HDC dc = gdi::CreateCompatibleDC(0);
  if (!dc) {
    gdi::DeleteObject(bitmap);
    Raise(ErrorCode::OutOfMemory, "no device context for " + design_.name);
  }
  dc_ = dc;
  bitmap_ = bitmap;
  image_w_ = w;
  image_h_ = h;
  original_bitmap_ = gdi::SelectObject(dc_, bitmap_);
  const gdi::COLORREF back = Translate(design_.back_color, "BackColor");
  // The image records what is drawn into it and rasterises it when it is
  // read, so rows repainted many times before anyone looks cost one paint;
  // its lines are the background until then.
  if (gdi::DeferredPainting()) gdi::SetBitmapDeferred(bitmap_, true);
  if (!gdi::FillDeferredBitmap(bitmap_, back)) FillPixels(gdi::LockBitmap(bitmap_), 0, 0, w, h, back);
  gdi::SetBkMode(dc_, gdi::TRANSPARENT);
  gdi::SetTextColor(dc_, Translate(fore_color_, "ForeColor"));
}

void SoftPictureBox::UseImage() {
  EnsureImage();
  ApplyWaitingSize();
}

gdi::COLORREF SoftPictureBox::Translate(OleColor color, const char* what) const {
  gdi::COLORREF rgb = 0;
  if (gdi::OleTranslateColor(color, 0, &rgb) != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(color));
    Raise(ErrorCode::InvalidPropertyValue,
          design_.name + "." + what + ": " + hex + " is no colour");
  }
  return rgb & 0x00FFFFFF;
}

// The background as a colour value, translated again only after the system
// colours may have changed (a size change needs it on every step).
gdi::COLORREF SoftPictureBox::BackgroundRgb() {
  if (!back_rgb_ || back_rgb_->first != system_changes)
    back_rgb_.emplace(system_changes, Translate(design_.back_color, "BackColor"));
  return back_rgb_->second;
}

void SoftPictureBox::SelectCanvasFont() {
  if (!font_) return;
  if (hfont_ && hfont_of_ == font_.get() && hfont_revision_ == font_->revision()) return;
  gdi::HFONT made = gdi::CreateFontFromDesc(*font_);
  if (!made) return;  // keeps the font it had
  gdi::HGDIOBJ previous = gdi::SelectObject(dc_, made);
  if (!original_font_) original_font_ = previous;
  if (hfont_) gdi::DeleteObject(hfont_);
  hfont_ = made;
  hfont_of_ = font_.get();
  hfont_revision_ = font_->revision();
}

double SoftPictureBox::ToPixelsX(double v) const {
  return v / UnitsPerPixel(design_.scale_mode, false);
}
double SoftPictureBox::ToPixelsY(double v) const {
  return v / UnitsPerPixel(design_.scale_mode, true);
}

Single SoftPictureBox::ScaleWidth() const {
  return static_cast<Single>(width_ * UnitsPerPixel(design_.scale_mode, false));
}
Single SoftPictureBox::ScaleHeight() const {
  return static_cast<Single>(height_ * UnitsPerPixel(design_.scale_mode, true));
}

Single SoftPictureBox::ScaleX(Single value, Integer from_mode, Integer to_mode) const {
  return ConvertScale(value, from_mode, to_mode, false);
}
Single SoftPictureBox::ScaleY(Single value, Integer from_mode, Integer to_mode) const {
  return ConvertScale(value, from_mode, to_mode, true);
}

gdi::HDC SoftPictureBox::MeasuringDC() {
  EnsureImage();
  SelectCanvasFont();
  return dc_;
}

// The widest line of the text, as the classic platform measures several lines.
// Lines end at CR, LF or CR LF.
Single SoftPictureBox::TextWidth(BStrView text) {
  gdi::HDC dc = MeasuringDC();
  // (Most characters come after CR, the later of the two.)
  const auto breaksLine = [](char16_t c) { return c <= u'\r' && (c == u'\r' || c == u'\n'); };
  long widest = 0;
  size_t start = 0;
  for (size_t end = 0;; ++end) {
    const bool last = end == text.size();
    if (!last && !breaksLine(text[end])) continue;
    if (end > start) {
      gdi::SIZE size;
      gdi::GetTextExtentPoint32W(dc, text.data() + start, static_cast<int>(end - start), &size);
      widest = std::max<long>(widest, size.cx);
    }
    if (last) break;
    if (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
    start = end + 1;
  }
  return static_cast<Single>(widest * UnitsPerPixel(design_.scale_mode, false));
}

void SoftPictureBox::DeferPaint(DeferredPaint paint, bool keptOnGrowth) {
  if (!paint) {
    if (pending_paint_) Forget(this);
    pending_paint_ = nullptr;
    pending_kept_on_growth_ = false;
    return;
  }
  if (!pending_paint_) BoxesWaiting().push_back(this);
  pending_paint_ = std::move(paint);
  pending_kept_on_growth_ = keptOnGrowth;
  NoteChanged();
}

bool SoftPictureBox::RenewDeferredPaint(bool keptOnGrowth) {
  if (!pending_paint_) return false;
  pending_kept_on_growth_ = keptOnGrowth;
  NoteChanged();
  return true;
}

// The paint waiting runs with the container's notices left out: it was
// announced when it was put off, and whoever makes it run is looking already.
// While it runs nothing waits, so the image's uses inside it go straight on.
void SoftPictureBox::SettlePendingPaint(int top, int bottom) {
  if (!pending_paint_) return;
  DeferredPaint paint = std::move(pending_paint_);
  pending_paint_ = nullptr;
  Forget(this);
  const ScopedChange running(running_deferred_, true);
  bool done = paint(top, bottom);
  while (!done && bottom == kAllLines && !pending_paint_) done = paint(top, bottom);
  // The rest waits again, unless the paint was withdrawn or replaced meanwhile.
  if (!done && !pending_paint_) {
    pending_paint_ = std::move(paint);
    BoxesWaiting().push_back(this);
  }
}

void SoftPictureBox::NoteChanged() {
  if (!running_deferred_) site_.Changed();
}

OleColor SoftPictureBox::ForeColor() const {
  // The colour is the one the paint waiting would leave.
  if (pending_paint_) const_cast<SoftPictureBox*>(this)->SettlePendingPaint();
  return fore_color_;
}

void SoftPictureBox::Cls() {
  SettlePendingPaint();
  UseImage();
  // Through the image's device context, so that a deferred image records it.
  gdi::RECT all;
  all.right = image_w_;
  all.bottom = image_h_;
  gdi::HBRUSH brush = gdi::CreateSolidBrush(Translate(design_.back_color, "BackColor"));
  gdi::FillRect(dc_, &all, brush);
  gdi::DeleteObject(brush);
  NoteChanged();
}

// The far-edge rule: both corner points are painted, so the box covers
// columns min(x1, x2) ... max(x1, x2) and lines min(y1, y2) ... max(y1, y2)
// inclusive, as the classic platform paints a box drawn with its line
// command. Corner points are rounded to whole pixels, halves to even.
void SoftPictureBox::FillBox(Single x1, Single y1, Single x2, Single y2, OleColor color) {
  SettlePendingPaint();
  const gdi::COLORREF rgb = Translate(color, "FillBox colour");
  const double px1 = ToPixelsX(x1), px2 = ToPixelsX(x2);
  const double py1 = ToPixelsY(y1), py2 = ToPixelsY(y2);
  for (double v : {px1, px2, py1, py2}) {
    if (!std::isfinite(v))
      Raise(ErrorCode::InvalidProcedureCall, design_.name + ".FillBox: a corner is not a number");
  }
  UseImage();
  const long left = Round32(std::min(px1, px2)), right = Round32(std::max(px1, px2));
  const long top = Round32(std::min(py1, py2)), bottom = Round32(std::max(py1, py2));
  gdi::RECT r;
  r.left = std::clamp<long>(left, -1, image_w_);
  r.top = std::clamp<long>(top, -1, image_h_);
  r.right = std::clamp<long>(right + 1, -1, image_w_);
  r.bottom = std::clamp<long>(bottom + 1, -1, image_h_);
  if (r.right > r.left && r.bottom > r.top) gdi::FillSolidRect(dc_, &r, rgb);
  NoteChanged();
}

void SoftPictureBox::SetForeColor(OleColor color) {
  SettlePendingPaint();
  const gdi::COLORREF rgb = Translate(color, "ForeColor");
  fore_color_ = color;
  if (dc_) gdi::SetTextColor(dc_, rgb);
}

void SoftPictureBox::SetFont(FontRef font) {
  if (!font) Raise(ErrorCode::InvalidPropertyValue, design_.name + ".Font: no font object");
  SettlePendingPaint();
  font_ = std::move(font);
}

// The device context of the persistent image, set up for drawing text: the
// canvas font as it is now, ForeColor as text colour, a transparent
// background. Drawing through it may change what is seen at any time, so
// the container is told that something may have changed.
gdi::HDC SoftPictureBox::hDC() {
  SettlePendingPaint();
  UseImage();
  SelectCanvasFont();
  gdi::SetTextColor(dc_, Translate(fore_color_, "ForeColor"));
  gdi::SetBkMode(dc_, gdi::TRANSPARENT);
  NoteChanged();
  return dc_;
}

gdi::PixelView SoftPictureBox::Pixels() {
  SettlePendingPaint();
  UseImage();
  return gdi::LockBitmap(bitmap_);
}

gdi::PixelView SoftPictureBox::Pixels(int top, int bottom) {
  SettlePendingPaint(top, bottom);
  UseImage();
  return gdi::LockBitmapRows(bitmap_, top, bottom);
}

void SoftPictureBox::ReadLines(int top, int bottom, const gdi::RowsReader& take) {
  SettlePendingPaint(top, bottom);
  UseImage();
  gdi::ReadBitmapRows(bitmap_, top, bottom, take);
}

// A new size keeps the image: the old pixels stay where they were (cut off
// when the box shrinks) and a grown part takes the background colour. The
// bitmap changes size in place, its storage growing geometrically, so a box
// that grows by one row at a time does not copy its image on every step. A
// size the memory cannot hold is refused before anything changes.
void SoftPictureBox::PrepareSize(double width, double height) {
  const int w = PixelCount(width), h = PixelCount(height);
  // A paint that stays within the image as it was survives its growth.
  const bool grows = dc_ && w >= image_w_ && h >= image_h_;
  if (!(grows && pending_kept_on_growth_)) SettlePendingPaint();
  if (!dc_) return;  // the image is made at the new size when first needed
  const gdi::COLORREF back = BackgroundRgb();
  if (SizeCanWait(std::max(w, 1), std::max(h, 1), back)) return;
  ApplyWaitingSize();
  if (!gdi::ResizeBitmap(bitmap_, std::max(w, 1), std::max(h, 1), back))
    Raise(ErrorCode::OutOfMemory, "no memory for a " + std::to_string(w) + " x " +
                                      std::to_string(h) + " picture box image");
}

// A bitmap size that the storage holds, grown with the background that the
// size waiting (if any) grows with: it joins that one (true).
bool SoftPictureBox::SizeCanWait(int width, int height, gdi::COLORREF fill) {
  if (size_waiting_ && size_waiting_->fill != fill) return false;
  // (The storage stays as it is while a size waits.)
  const gdi::BitmapRoom room = size_waiting_ ? size_waiting_->room : gdi::BitmapStorageRoom(bitmap_);
  if (width > room.width || height > room.height) return false;
  if (!size_waiting_) {
    const int w = std::max(image_w_, 1), h = std::max(image_h_, 1);
    size_waiting_ = SizeWaiting{w, h, w, h, fill, room};
  }
  size_waiting_->keep_w = std::min(size_waiting_->keep_w, width);
  size_waiting_->keep_h = std::min(size_waiting_->keep_h, height);
  return true;
}

// The bitmap cut to what the steps kept, then grown to the image's size.
// Neither takes memory for pixels: every size on the way fit the storage.
void SoftPictureBox::ApplyWaitingSize() {
  if (!size_waiting_) return;
  const SizeWaiting s = *size_waiting_;
  size_waiting_.reset();
  const int w = std::max(image_w_, 1), h = std::max(image_h_, 1);
  const bool cut = s.keep_w < s.from_w || s.keep_h < s.from_h;
  if ((cut && !gdi::ResizeBitmap(bitmap_, s.keep_w, s.keep_h, s.fill)) ||
      !gdi::ResizeBitmap(bitmap_, w, h, s.fill))
    Raise(ErrorCode::OutOfMemory, "no memory for a " + std::to_string(w) + " x " +
                                      std::to_string(h) + " picture box image");
}

void SoftPictureBox::SizeChanged() {
  if (dc_) {
    image_w_ = PixelCount(width_);
    image_h_ = PixelCount(height_);
  }
  Resize.Raise();
}

// --- text box -------------------------------------------------------------------

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The character a key types on a US keyboard, or 0 when it types none.
char16_t CharacterOfKey(Integer key, Integer shift) {
  if (shift & (kCtrlMask | kAltMask)) return 0;
  const bool shifted = (shift & kShiftMask) != 0;
  if (key >= 'A' && key <= 'Z') return static_cast<char16_t>(shifted ? key : key + 32);
  if (key >= '0' && key <= '9') return shifted ? u")!@#$%^&*("[key - '0'] : char16_t(key);
  if (key >= 0x60 && key <= 0x69) return static_cast<char16_t>('0' + key - 0x60);  // keypad
  switch (key) {
    case 0x20: return u' ';
    case 0x6A: return u'*';
    case 0x6B: return u'+';
    case 0x6D: return u'-';
    case 0x6E: return u'.';
    case 0x6F: return u'/';
    case 0xBA: return shifted ? u':' : u';';
    case 0xBB: return shifted ? u'+' : u'=';
    case 0xBC: return shifted ? u'<' : u',';
    case 0xBD: return shifted ? u'_' : u'-';
    case 0xBE: return shifted ? u'>' : u'.';
    case 0xBF: return shifted ? u'?' : u'/';
    case 0xC0: return shifted ? u'~' : u'`';
    case 0xDB: return shifted ? u'{' : u'[';
    case 0xDC: return shifted ? u'|' : u'\\';
    case 0xDD: return shifted ? u'}' : u']';
    case 0xDE: return shifted ? u'"' : u'\'';
  }
  return 0;
}

constexpr Integer kVkBack = 8, kVkEnd = 35, kVkHome = 36, kVkLeft = 37, kVkRight = 39,
                  kVkInsert = 45, kVkDelete = 46;

// What a one-line box takes of pasted text: its first line, without the
// other control characters.
BStr FirstLine(BStrView text) {
  BStr out;
  for (char16_t c : text) {
    if (c == u'\r' || c == u'\n') break;
    if (c >= 0x20 && c != 0x7F) out.push_back(c);
  }
  return out;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0 || c == 0x3000; }

}  // namespace

Long SoftTextBox::SelStart() const { return std::min(anchor_, caret_); }
Long SoftTextBox::SelLength() const { return std::abs(caret_ - anchor_); }

// Setting the text puts the caret at the start with nothing selected, and
// raises Change when the text is different.
void SoftTextBox::SetText(BStr text) {
  const bool different = text != text_;
  text_ = std::move(text);
  anchor_ = caret_ = 0;
  site_.Changed();
  if (different) Change.Raise();
}

// A start past the end puts the caret at the end; the selection is emptied.
void SoftTextBox::SetSelStart(Long start) {
  if (start < 0)
    Raise(ErrorCode::InvalidPropertyValue,
          design_.name + ".SelStart: " + std::to_string(start) + " is negative");
  anchor_ = caret_ = std::min<Long>(start, static_cast<Long>(text_.size()));
  site_.Changed();
}

// A length past the end selects up to the end.
void SoftTextBox::SetSelLength(Long length) {
  if (length < 0)
    Raise(ErrorCode::InvalidPropertyValue,
          design_.name + ".SelLength: " + std::to_string(length) + " is negative");
  const Long start = SelStart();
  anchor_ = start;
  caret_ = static_cast<Long>(std::min<long long>(start + static_cast<long long>(length),
                                                 static_cast<long long>(text_.size())));
  site_.Changed();
}

Long SoftTextBox::PrevBoundary(Long at) const {
  if (at <= 0) return 0;
  --at;
  if (at > 0 && IsLowSurrogate(text_[at]) && IsHighSurrogate(text_[at - 1])) --at;
  return at;
}

Long SoftTextBox::NextBoundary(Long at) const {
  const Long n = static_cast<Long>(text_.size());
  if (at >= n) return n;
  ++at;
  if (at < n && IsLowSurrogate(text_[at]) && IsHighSurrogate(text_[at - 1])) ++at;
  return at;
}

void SoftTextBox::MoveCaret(Long to, bool extend) {
  caret_ = to;
  if (!extend) anchor_ = to;
  site_.Changed();
}

void SoftTextBox::SetTextKeepingSelection(BStr text, Long caret) {
  const bool different = text != text_;
  text_ = std::move(text);
  anchor_ = caret_ = caret;
  site_.Changed();
  if (different) Change.Raise();
}

void SoftTextBox::ReplaceSelection(BStrView with) {
  const Long start = SelStart(), length = SelLength();
  BStr text = text_;
  text.replace(static_cast<size_t>(start), static_cast<size_t>(length), with);
  SetTextKeepingSelection(std::move(text), start + static_cast<Long>(with.size()));
}

// KeyDown comes first, with the key as pressed; then the key edits the text,
// as the handler left KeyCode (a handler that sets it to 0 cancels the edit).
// When the handler took the focus away from the box, hid it or disabled it,
// the key does nothing more. Enter, Esc and Tab insert nothing.
bool SoftTextBox::ClipboardKey(Integer code, Integer shift) {
  const Integer mods = shift & (kShiftMask | kCtrlMask | kAltMask);
  const BStrView selected = BStrView(text_).substr(static_cast<size_t>(SelStart()),
                                                   static_cast<size_t>(SelLength()));
  if ((mods == kCtrlMask && (code == 'C' || code == kVkInsert))) {
    if (!selected.empty()) site_.SetClipboardText(selected);
    return true;
  }
  if ((mods == kCtrlMask && code == 'X') || (mods == kShiftMask && code == kVkDelete)) {
    if (!selected.empty()) {
      site_.SetClipboardText(selected);
      ReplaceSelection({});
    }
    return true;
  }
  if ((mods == kCtrlMask && code == 'V') || (mods == kShiftMask && code == kVkInsert)) {
    const BStr pasted = FirstLine(site_.ClipboardText());
    if (!pasted.empty()) ReplaceSelection(pasted);
    return true;
  }
  if (mods == kCtrlMask && code == 'A') {
    anchor_ = 0;
    caret_ = static_cast<Long>(text_.size());
    site_.Changed();
    return true;
  }
  return false;
}

void SoftTextBox::Key(Integer key_code, Integer shift, bool type_character) {
  Integer code = key_code, sh = shift;
  KeyDown.Raise(code, sh);
  if (!visible_ || !enabled_ || !site_.HasFocus(*this) || code == 0) return;
  if (ClipboardKey(code, sh)) return;
  const bool extend = (sh & kShiftMask) != 0;
  switch (code) {
    case kVkLeft:
      if (SelLength() > 0 && !extend) MoveCaret(SelStart(), false);
      else MoveCaret(PrevBoundary(caret_), extend);
      return;
    case kVkRight:
      if (SelLength() > 0 && !extend) MoveCaret(SelStart() + SelLength(), false);
      else MoveCaret(NextBoundary(caret_), extend);
      return;
    case kVkHome: MoveCaret(0, extend); return;
    case kVkEnd: MoveCaret(static_cast<Long>(text_.size()), extend); return;
    case kVkBack:
      if (SelLength() == 0) {
        if (caret_ == 0) return;
        anchor_ = PrevBoundary(caret_);
      }
      ReplaceSelection({});
      return;
    case kVkDelete:
      if (SelLength() == 0) {
        if (caret_ == static_cast<Long>(text_.size())) return;
        anchor_ = NextBoundary(caret_);
      }
      ReplaceSelection({});
      return;
  }
  const char16_t c = type_character ? CharacterOfKey(code, sh) : 0;
  if (c) ReplaceSelection(BStrView(&c, 1));
}

// Typed characters replace the selection one by one; control characters
// (Enter, Tab, Esc ...) insert nothing.
void SoftTextBox::Type(BStrView text) {
  if (!visible_ || !enabled_) return;
  BStr printable;
  for (char16_t c : text)
    if (c >= 0x20 && c != 0x7F) printable.push_back(c);
  if (!printable.empty()) ReplaceSelection(printable);
}

void SoftTextBox::PressAt(double x, bool extend,
                          const std::function<double(BStrView)>& measure) {
  const double inner = x;
  Long best = 0;
  double best_distance = std::abs(inner);
  for (Long i = NextBoundary(0); i > 0;) {
    const double w = measure(BStrView(text_).substr(0, static_cast<size_t>(i)));
    if (std::abs(inner - w) < best_distance) {
      best_distance = std::abs(inner - w);
      best = i;
    }
    if (i == static_cast<Long>(text_.size())) break;
    i = NextBoundary(i);
  }
  MoveCaret(best, extend);
}

void SoftTextBox::SelectWordAt(double x, const std::function<double(BStrView)>& measure) {
  PressAt(x, false, measure);
  const Long n = static_cast<Long>(text_.size());
  if (n == 0) return;
  // The character after the caret, or before it at the end.
  const Long at = caret_ < n ? caret_ : n - 1;
  const bool space = IsSpace(text_[static_cast<size_t>(at)]);
  Long start = at, end = at + 1;
  while (start > 0 && IsSpace(text_[static_cast<size_t>(start - 1)]) == space) --start;
  while (end < n && IsSpace(text_[static_cast<size_t>(end)]) == space) ++end;
  anchor_ = start;
  caret_ = end;
  site_.Changed();
}

// --- scroll bar ------------------------------------------------------------------

SoftScrollBar::SoftScrollBar(ChildSite& site, const ChildDesign& design)
    : SoftVisual(site, design), vertical_(design.kind == ControlKind::VScrollBar) {}

Integer SoftScrollBar::Clamp(Long v) const {
  return static_cast<Integer>(std::clamp<Long>(v, Low(), High()));
}

// A range that no longer holds the value moves the value to its nearest end
// and raises Change, as the classic platform's bars do: the value a bar shows
// is always one it can reach.
void SoftScrollBar::ClampValueToRange() {
  const Integer v = Clamp(value_);
  if (v != value_) SetValue(v);
}

void SoftScrollBar::SetMin(Integer v) {
  min_ = v;
  site_.Changed();
  ClampValueToRange();
}

void SoftScrollBar::SetMax(Integer v) {
  max_ = v;
  site_.Changed();
  ClampValueToRange();
}

void SoftScrollBar::SetValue(Integer v) {
  if (v < Low() || v > High())
    Raise(ErrorCode::InvalidPropertyValue,
          design_.name + ".Value: " + std::to_string(v) + " is outside " + std::to_string(min_) +
              " ... " + std::to_string(max_));
  if (v == value_) return;
  value_ = v;
  site_.Changed();
  Change.Raise();
}

void SoftScrollBar::SetSmallChange(Integer v) {
  if (v < 1)
    Raise(ErrorCode::InvalidPropertyValue,
          design_.name + ".SmallChange: " + std::to_string(v) + " is below 1");
  small_ = v;
}

void SoftScrollBar::SetLargeChange(Integer v) {
  if (v < 1)
    Raise(ErrorCode::InvalidPropertyValue,
          design_.name + ".LargeChange: " + std::to_string(v) + " is below 1");
  large_ = v;
  site_.Changed();
}

// The arrow buttons are square (as long as the bar is thick) unless the bar
// is too short for two of them; the thumb's length is its share of the track
// (LargeChange against the whole range), at least 8 pixels, and a track too
// short for it has no thumb. A disabled bar or one whose range is empty
// shows no thumb either.
SoftScrollBar::Layout SoftScrollBar::Measure() const {
  Layout l;
  l.length = std::max(0, static_cast<int>(RoundHalfEven(vertical_ ? height_ : width_)));
  l.thickness = std::max(0, static_cast<int>(RoundHalfEven(vertical_ ? width_ : height_)));
  l.arrow = std::min(l.thickness, l.length / 2);
  l.track_start = l.arrow;
  l.track_length = l.length - 2 * l.arrow;
  const long range = static_cast<long>(High()) - Low();
  if (!enabled_ || range == 0 || l.track_length < 8) return l;
  const double share = static_cast<double>(large_) / (range + large_);
  l.thumb_length = std::max(8, static_cast<int>(l.track_length * share));
  l.thumb_length = std::min(l.thumb_length, l.track_length);
  l.thumb_start = ThumbStartFor(value_, l);
  return l;
}

int SoftScrollBar::ThumbStartFor(Integer value, const Layout& l) const {
  const long range = static_cast<long>(max_) - min_;
  const int room = l.track_length - l.thumb_length;
  if (range == 0 || room <= 0) return l.track_start;
  const double t = static_cast<double>(value - min_) / range;
  return l.track_start + static_cast<int>(RoundHalfEven(t * room));
}

Integer SoftScrollBar::ValueForThumb(int thumb_start, const Layout& l) const {
  const int room = l.track_length - l.thumb_length;
  if (room <= 0) return value_;
  const double t = std::clamp(static_cast<double>(thumb_start - l.track_start) / room, 0.0, 1.0);
  return Clamp(static_cast<Long>(RoundHalfEven(min_ + t * (static_cast<double>(max_) - min_))));
}

SoftScrollBar::Part SoftScrollBar::PartAt(double along) const {
  const Layout l = Measure();
  if (along < 0 || along >= l.length) return Part::None;
  if (along < l.arrow) return Part::LessArrow;
  if (along >= l.length - l.arrow) return Part::MoreArrow;
  if (l.thumb_length == 0) return Part::None;
  if (along < l.thumb_start) return Part::LessTrack;
  if (along >= l.thumb_start + l.thumb_length) return Part::MoreTrack;
  return Part::Thumb;
}

// Steps towards Min for a negative delta and towards Max for a positive
// one, whichever way round Min and Max are.
bool SoftScrollBar::StepBy(Long delta) {
  const Long signed_delta = min_ <= max_ ? delta : -delta;
  const Integer v = Clamp(static_cast<Long>(value_) + signed_delta);
  if (v == value_) return false;
  SetValue(v);
  return true;
}

// A press on an arrow steps by SmallChange, on the track by LargeChange
// (once per press: holding the button does not repeat); a press on the
// thumb starts a drag. A disabled bar ignores the mouse.
void SoftScrollBar::MouseDown(double x, double y) {
  if (!enabled_) return;
  const double along = vertical_ ? y : x;
  pressed_ = PartAt(along);
  switch (pressed_) {
    case Part::LessArrow: StepBy(-small_); break;
    case Part::MoreArrow: StepBy(small_); break;
    case Part::LessTrack: StepBy(-large_); break;
    case Part::MoreTrack: StepBy(large_); break;
    case Part::Thumb:
      drag_grip_ = along - Measure().thumb_start;
      drag_start_ = value_;
      break;
    case Part::None: break;
  }
  site_.Changed();
}

// While the thumb is dragged the value follows it and each change raises
// Scroll; Change comes once, when the thumb is let go at a new value.
void SoftScrollBar::MouseMove(double x, double y) {
  if (pressed_ != Part::Thumb) return;
  const Layout l = Measure();
  const double along = vertical_ ? y : x;
  const Integer v = ValueForThumb(static_cast<int>(RoundHalfEven(along - drag_grip_)), l);
  if (v == value_) return;
  value_ = v;
  site_.Changed();
  Scroll.Raise();
}

void SoftScrollBar::MouseUp(double x, double y) {
  const Part was = pressed_;
  if (was == Part::Thumb) MouseMove(x, y);
  pressed_ = Part::None;
  site_.Changed();
  if (was == Part::Thumb && value_ != drag_start_) Change.Raise();
}

// --- timer ------------------------------------------------------------------------

namespace {
constexpr Long kMaxInterval = 65535;
}

SoftTimer::SoftTimer(ChildSite& site, const ChildDesign& design)
    : site_(site), design_(design), enabled_(design.enabled), interval_(design.interval) {
  if (interval_ < 0 || interval_ > kMaxInterval)
    Raise(ErrorCode::InvalidPropertyValue,
          design_.name + ".Interval: " + std::to_string(interval_) + " is outside 0 ... 65535");
  Restart();
}

void SoftTimer::Restart() {
  due_ = (enabled_ && interval_ > 0) ? site_.Now() + interval_ : -1;
  site_.TimerScheduleChanged();
}

// Enabling a timer always starts its interval afresh, also when it was
// already enabled: the next Timer event comes one interval after this call.
void SoftTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Restart();
}

void SoftTimer::SetInterval(Long ms) {
  if (ms < 0 || ms > kMaxInterval)
    Raise(ErrorCode::InvalidPropertyValue,
          design_.name + ".Interval: " + std::to_string(ms) + " is outside 0 ... 65535");
  interval_ = ms;
  Restart();
}

// The next interval counts from the moment this one fell due, so that a
// long advance of the clock fires the timer once per interval it spans. A
// handler that disables or re-arms the timer has the last word.
void SoftTimer::Fire() {
  due_ += interval_;
  site_.TimerScheduleChanged();
  Timer.Raise();
}

}  // namespace bx::soft
