#include "platform/soft/soft_container.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <map>

#include "platform/runtime/checked_math.h"
#include "platform/runtime/scoped_change.h"
#include "platform/soft/soft_controls.h"
#include "platform/soft/soft_draw.h"

namespace bx::soft {

namespace {

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

}  // namespace

// One child as the container keeps it.
struct Node {
  ChildDesign design;
  std::shared_ptr<IControl> object;
  IVisualControl* visual = nullptr;
  SoftPictureBox* picture = nullptr;
  SoftTextBox* text = nullptr;
  SoftScrollBar* bar = nullptr;
  SoftTimer* timer = nullptr;
  SoftCommandButton* button = nullptr;
  Node* parent = nullptr;
  std::vector<Node*> children;  // drawing order, bottom first

  bool Contains(const Node* other) const {
    for (; other; other = other->parent)
      if (other == this) return true;
    return false;
  }
  // Where the child sits in the container's client area, in pixels.
  double ClientLeft() const { return visual->Left() + (parent ? parent->ClientLeft() : 0.0); }
  double ClientTop() const { return visual->Top() + (parent ? parent->ClientTop() : 0.0); }
};

struct SoftContainer::Impl final : ChildSite {
  explicit Impl(SoftContainer& self, int w, int h) : self(self), width(w), height(h) {}
  ~Impl() override { DisconnectChildren(); }

  SoftContainer& self;
  int width, height;

  // The children, in design order, and the top-level ones in drawing order.
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<Node*> top_level;
  std::map<const IControl*, Node*> by_object;
  bool loaded = false;

  bool auto_redraw = false;
  bool enabled = true;
  int notices_held = 0;
  bool notice_waiting = false;
  FontRef ambient;
  std::vector<BStr> changed, messages;

  // Focus. `focused` is the child that holds the focus inside the control;
  // `announced` says whether it has had its GotFocus yet.
  bool has_focus = false, entering = false, leaving = false;
  Node* focused = nullptr;
  bool announced = false;
  Node* pending = nullptr;       // asked for while the control's EnterFocus runs
  Node* last_focused = nullptr;  // where the focus goes when it comes back
  unsigned focus_serial = 0;

  Node* capture = nullptr;  // the child that got the press

  // The clock.
  bool real_clock = false;
  long long virtual_now = 0;
  std::chrono::steady_clock::time_point real_base = std::chrono::steady_clock::now();

  // Declared last, so that the control goes before the children it uses.
  std::shared_ptr<IUserControlObject> control;

  // --- ChildSite ------------------------------------------------------------------
  // The children are made once, with the form: the child found last stays
  // what it is (focus requests come from the same child again and again).
  mutable const IControl* last_asked = nullptr;
  mutable Node* last_found = nullptr;
  Node* NodeOf(const IControl& c) const {
    if (&c == last_asked) return last_found;
    auto it = by_object.find(&c);
    if (it == by_object.end()) return nullptr;
    last_asked = &c;
    last_found = it->second;
    return last_found;
  }

  void RequestFocus(IControl& child) override {
    Node* n = NodeOf(child);
    if (!n || !Focusable(n))
      Raise(ErrorCode::InvalidProcedureCall,
            "SetFocus: " + Quoted(child.Name()) +
                " cannot take the focus (it, or what holds it, is hidden or disabled)");
    if (leaving) return;  // the focus is on its way out of the control
    if (entering) {
      pending = n;        // given once the control's EnterFocus has returned
      return;
    }
    if (!has_focus) {
      Enter(n);
      return;
    }
    MoveFocus(n);
  }

  void LostUsability(IControl& child) override {
    Node* n = NodeOf(child);
    if (!n) return;
    if (capture && n->Contains(capture)) capture = nullptr;
    if (pending && n->Contains(pending)) pending = nullptr;
    if (!has_focus || !focused || !n->Contains(focused) || leaving) return;
    // The focus moves to the next child after the one that lost it that can
    // take it, as the classic platform moves it on when the active control
    // is hidden or disabled; with none left, it stays with no child.
    MoveFocus(NextFocusable(n));
  }

  bool HasFocus(const IControl& child) const override {
    return has_focus && focused && focused == NodeOf(child);
  }

  void Changed() override {
    if (notices_held > 0) {
      notice_waiting = true;
      return;
    }
    if (self.on_changed) self.on_changed();
  }

  long long Now() const override {
    if (!real_clock) return virtual_now;
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - real_base)
        .count();
  }

  void TimerScheduleChanged() override {}

  BStr clipboard;  // the container's own, while the host connects none
  BStr ClipboardText() const override {
    return self.read_clipboard ? self.read_clipboard() : clipboard;
  }
  void SetClipboardText(BStrView text) override {
    if (self.write_clipboard) self.write_clipboard(text);
    else clipboard = BStr(text);
  }

  // --- focus ---------------------------------------------------------------------
  // A child can take the focus when it is a picture box or a text box and it
  // and everything holding it, the control included, are visible and enabled.
  bool Focusable(const Node* n) const {
    if (!n || !enabled || !(n->picture || n->text)) return false;
    for (const Node* p = n; p; p = p->parent)
      if (!p->visual->Visible() || !p->visual->Enabled()) return false;
    return true;
  }

  Node* NextFocusable(const Node* after) const {
    auto it = std::find_if(nodes.begin(), nodes.end(),
                           [&](const auto& n) { return n.get() == after; });
    const size_t start = it == nodes.end() ? 0 : static_cast<size_t>(it - nodes.begin());
    for (size_t k = 1; k <= nodes.size(); ++k) {
      Node* n = nodes[(start + k) % nodes.size()].get();
      if (!after->Contains(n) && n->design.tab_stop && Focusable(n)) return n;
    }
    return nullptr;
  }

  // Where the focus goes when it enters and the control names no child: the
  // child that had it last, else the first one in design order that can take it.
  Node* DefaultFocus() const {
    if (Focusable(last_focused)) return last_focused;
    for (const auto& n : nodes)
      if (n->design.tab_stop && Focusable(n.get())) return n.get();
    return nullptr;
  }

  static void RaiseGotFocus(Node* n) {
    if (n->picture) n->picture->GotFocus.Raise();
    if (n->text) n->text->GotFocus.Raise();
  }
  static void RaiseLostFocus(Node* n) {
    if (n->picture) n->picture->LostFocus.Raise();
    if (n->text) n->text->LostFocus.Raise();
  }

  // Moves the focus inside the control: the old child's LostFocus, then the
  // new child's GotFocus. The focus belongs to the new child before either
  // event runs, so that a handler that asks for it again changes nothing,
  // and a handler that sends it elsewhere wins (the new child then gets no
  // GotFocus, having never held the focus in the host's eyes).
  void MoveFocus(Node* to) {
    if (to == focused) return;
    Node* old = focused;
    const bool old_announced = announced;
    focused = to;
    announced = false;
    if (to) last_focused = to;
    const unsigned serial = ++focus_serial;
    Changed();
    if (old && old_announced) RaiseLostFocus(old);
    if (serial != focus_serial || !to) return;
    announced = true;
    RaiseGotFocus(to);
  }

  // The focus enters the control: the control's EnterFocus runs first, and
  // a SetFocus it makes on a child is only noted; then the chosen child
  // gets its one GotFocus. The child named by the control wins over the one
  // the focus came for (a pressed child, a SetFocus from outside).
  void Enter(Node* wanted) {
    if (has_focus || entering || leaving || !enabled) return;
    has_focus = true;
    pending = wanted;
    Changed();
    {
      const ScopedChange scope(entering, true);
      if (control) control->UserControl_EnterFocus();
    }
    Node* target = pending;
    pending = nullptr;
    if (!has_focus) return;
    if (!Focusable(target)) target = DefaultFocus();
    MoveFocus(target);
  }

  void Leave() {
    if (!has_focus || leaving || entering) return;
    const ScopedChange scope(leaving, true);
    Node* old = focused;
    const bool old_announced = announced;
    focused = nullptr;
    announced = false;
    ++focus_serial;
    if (old) last_focused = old;
    Changed();
    if (old && old_announced) RaiseLostFocus(old);
    has_focus = false;
    if (control) control->UserControl_ExitFocus();
  }

  // --- building ----------------------------------------------------------------------
  void Load(const FormDesign& design) {
    if (loaded) Raise(ErrorCode::InvalidProcedureCall, "Load: the container already has its children");
    // Check the whole design before building anything.
    for (size_t i = 0; i < design.size(); ++i) {
      const ChildDesign& d = design[i];
      if (d.name.empty())
        Raise(ErrorCode::InvalidProcedureCall, "form design: child " + std::to_string(i + 1) + " has no name");
      for (size_t j = 0; j < i; ++j)
        if (EqualsNoCase(ToBStr(design[j].name), ToBStr(d.name)))
          Raise(ErrorCode::InvalidProcedureCall, "form design: two children are named " + Quoted(d.name));
      if (d.parent.empty()) continue;
      auto parent = std::find_if(design.begin(), design.end(), [&](const ChildDesign& p) {
        return EqualsNoCase(ToBStr(p.name), ToBStr(d.parent));
      });
      if (parent == design.end())
        Raise(ErrorCode::InvalidProcedureCall, "form design: the parent " + Quoted(d.parent) + " of " +
                                                   Quoted(d.name) + " does not exist");
      if (parent->kind != ControlKind::PictureBox || !parent->parent.empty())
        Raise(ErrorCode::InvalidProcedureCall, "form design: " + Quoted(d.name) + " can only be held by a "
                                                   "picture box on the control itself, not by " +
                                                   Quoted(d.parent));
      if (d.kind == ControlKind::Timer || d.kind == ControlKind::PictureBox)
        Raise(ErrorCode::InvalidProcedureCall,
              "form design: " + Quoted(d.name) + " cannot be placed inside " + Quoted(d.parent));
    }
    std::vector<std::unique_ptr<Node>> built;
    for (const ChildDesign& d : design) {
      auto n = std::make_unique<Node>();
      n->design = d;
      switch (d.kind) {
        case ControlKind::PictureBox: {
          auto p = std::make_shared<SoftPictureBox>(*this, d, self.AmbientFont());
          n->picture = p.get();
          n->visual = p.get();
          n->object = p;
          break;
        }
        case ControlKind::TextBox: {
          auto p = std::make_shared<SoftTextBox>(*this, d);
          n->text = p.get();
          n->visual = p.get();
          n->object = p;
          break;
        }
        case ControlKind::HScrollBar:
        case ControlKind::VScrollBar: {
          auto p = std::make_shared<SoftScrollBar>(*this, d);
          n->bar = p.get();
          n->visual = p.get();
          n->object = p;
          break;
        }
        case ControlKind::Timer: {
          auto p = std::make_shared<SoftTimer>(*this, d);
          n->timer = p.get();
          n->object = p;
          break;
        }
        case ControlKind::CommandButton: {
          auto p = std::make_shared<SoftCommandButton>(*this, d);
          n->button = p.get();
          n->visual = p.get();
          n->object = p;
          break;
        }
      }
      built.push_back(std::move(n));
    }
    nodes = std::move(built);
    for (auto& n : nodes) {
      by_object[n->object.get()] = n.get();
      if (n->design.parent.empty()) {
        if (n->visual) top_level.push_back(n.get());
        continue;
      }
      for (auto& p : nodes)
        if (EqualsNoCase(ToBStr(p->design.name), ToBStr(n->design.parent))) {
          n->parent = p.get();
          p->children.push_back(n.get());
        }
    }
    // Picture boxes lie beneath their siblings: the bars and the corner are
    // always drawn over the canvas, whatever the design order.
    std::stable_partition(top_level.begin(), top_level.end(),
                          [](const Node* n) { return n->picture != nullptr; });
    loaded = true;
  }

  void DisconnectChildren() {
    for (auto& n : nodes) {
      if (auto* p = n->picture) {
        p->DblClick.Disconnect();
        p->GotFocus.Disconnect();
        p->LostFocus.Disconnect();
        p->KeyDown.Disconnect();
        p->MouseDown.Disconnect();
        p->MouseMove.Disconnect();
        p->MouseUp.Disconnect();
        p->Resize.Disconnect();
      }
      if (auto* t = n->text) {
        t->KeyDown.Disconnect();
        t->GotFocus.Disconnect();
        t->LostFocus.Disconnect();
        t->Change.Disconnect();
      }
      if (auto* b = n->bar) {
        b->Change.Disconnect();
        b->Scroll.Disconnect();
      }
      if (auto* t = n->timer) t->Timer.Disconnect();
    }
  }

  IUserControlObject& Control(const char* step) {
    if (!control)
      Raise(ErrorCode::ObjectVariableNotSet, std::string(step) + ": no control is sited in the container");
    return *control;
  }

  Node* Find(std::string_view name) const {
    for (const auto& n : nodes)  // the name as designed, the usual case
      if (n->design.name == name) return n.get();
    const BStr wanted = ToBStr(name);
    for (const auto& n : nodes)
      if (EqualsNoCase(ToBStr(n->design.name), wanted)) return n.get();
    return nullptr;
  }

  Node* Canvas() const {
    for (const auto& n : nodes)
      if (n->picture) return n.get();
    return nullptr;
  }

  // --- the mouse ---------------------------------------------------------------------
  static bool Inside(const Node* n, double x, double y) {
    const double l = n->ClientLeft(), t = n->ClientTop();
    return x >= l && y >= t && x < l + n->visual->Width() && y < t + n->visual->Height();
  }

  // The topmost visible child under a client point: inside a picture box its
  // own children come first (they are drawn over it and clipped to it).
  Node* HitTest(double x, double y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return nullptr;
    for (auto it = top_level.rbegin(); it != top_level.rend(); ++it) {
      Node* n = *it;
      if (!n->visual->Visible() || !Inside(n, x, y)) continue;
      for (auto c = n->children.rbegin(); c != n->children.rend(); ++c)
        if ((*c)->visual->Visible() && Inside(*c, x, y)) return *c;
      return n;
    }
    return nullptr;
  }

  bool Usable(const Node* n) const {
    for (const Node* p = n; p; p = p->parent)
      if (!p->visual->Visible() || !p->visual->Enabled()) return false;
    return true;
  }

  // The width of a prefix of a text box's text, in the font it is drawn in,
  // with the fallback faces the box draws with.
  double MeasureIn(Node* text_node, BStrView prefix) {
    Node* holder = text_node->parent && text_node->parent->picture ? text_node->parent : Canvas();
    if (!holder || prefix.empty()) return 0;
    gdi::HDC dc = holder->picture->MeasuringDC();
    gdi::SIZE size;
    gdi::SetGlyphFallback(dc, true);
    gdi::GetTextExtentPoint32W(dc, prefix.data(), static_cast<int>(prefix.size()), &size);
    gdi::SetGlyphFallback(dc, false);
    return size.cx;
  }

  // lx, ly: the point in the child's own pixels.
  void Deliver(Node* n, MouseKind kind, Integer button, Integer shift, double lx, double ly) {
    if (n->picture) {
      const Integer mode = n->picture->ScaleMode();
      Integer b = button, s = shift;
      Single sx = static_cast<Single>(lx * UnitsPerPixel(mode, false));
      Single sy = static_cast<Single>(ly * UnitsPerPixel(mode, true));
      switch (kind) {
        case MouseKind::Down: n->picture->MouseDown.Raise(b, s, sx, sy); break;
        case MouseKind::Move: n->picture->MouseMove.Raise(b, s, sx, sy); break;
        case MouseKind::Up: n->picture->MouseUp.Raise(b, s, sx, sy); break;
        case MouseKind::DoubleDown: n->picture->DblClick.Raise(); break;
      }
    } else if (n->bar) {
      switch (kind) {
        case MouseKind::Down:
        case MouseKind::DoubleDown:
          if (button & kLeftButton) n->bar->MouseDown(lx, ly);
          break;
        case MouseKind::Move: n->bar->MouseMove(lx, ly); break;
        case MouseKind::Up: n->bar->MouseUp(lx, ly); break;
      }
    } else if (n->text) {
      const bool left_held = (button & kLeftButton) != 0;
      if (left_held && kind != MouseKind::Up) {
        const double text_x = lx - draw::TextBoxTextLeft(n->design);
        const bool extend = kind == MouseKind::Move || (shift & kShiftMask);
        auto measure = [&](BStrView p) { return MeasureIn(n, p); };
        if (kind == MouseKind::DoubleDown) n->text->SelectWordAt(text_x, measure);
        else n->text->PressAt(text_x, extend, measure);
      }
    }
  }

  // The point is taken in the child's coordinates as it lay when pressed:
  // a focus change that the press makes may move the child (a label edit
  // committed on LostFocus resizes the canvas), and the press still means
  // the place the user saw.
  void Mouse(MouseKind kind, Integer button, Integer shift, double x, double y) {
    if (!enabled) return;
    Node* target = nullptr;
    const bool press = kind == MouseKind::Down || kind == MouseKind::DoubleDown;
    if (press && !capture) {
      target = HitTest(x, y);
      if (!target) return;
    } else {
      target = capture ? capture : HitTest(x, y);
      if (!target) return;
    }
    const double lx = x - target->ClientLeft(), ly = y - target->ClientTop();
    if (press && !capture) {
      if (target->design.tab_stop && Focusable(target)) {
        if (has_focus) MoveFocus(target);
        else Enter(target);
      }
      if (!Usable(target)) return;  // what the focus change did hid or disabled it
      capture = target;
    }
    if (kind == MouseKind::Up && capture == target) capture = nullptr;
    if (!Usable(target)) return;  // a disabled child swallows the mouse
    Deliver(target, kind, button, shift, lx, ly);
  }

  // --- timers ------------------------------------------------------------------------
  SoftTimer* EarliestDue(long long limit) const {
    SoftTimer* best = nullptr;
    for (const auto& n : nodes) {
      SoftTimer* t = n->timer;
      if (!t || t->due() < 0 || t->due() > limit) continue;
      if (!best || t->due() < best->due()) best = t;
    }
    return best;
  }

  void FireDue(long long limit) {
    while (SoftTimer* t = EarliestDue(limit)) {
      if (!real_clock) virtual_now = std::max(virtual_now, t->due());
      t->Fire();
    }
  }

  // --- composing -----------------------------------------------------------------------
  // The node's rectangle in the client area, in whole pixels.
  static draw::Rect NodeRect(const Node* n) {
    const int x = static_cast<int>(RoundHalfEven(n->ClientLeft()));
    const int y = static_cast<int>(RoundHalfEven(n->ClientTop()));
    const int w = static_cast<int>(RoundHalfEven(n->visual->Width()));
    const int h = static_cast<int>(RoundHalfEven(n->visual->Height()));
    return {x, y, x + w, y + h};
  }

  void DrawNode(draw::Target& t, Node* n) {
    if (!n->visual->Visible()) return;
    const draw::Rect r = NodeRect(n);
    draw::Target inside{t.image, t.clip.Intersect(r)};
    if (inside.clip.empty()) return;
    if (n->picture) {
      draw::PictureImage(inside, *n->picture, r.left, r.top);
      DrawChildren(inside, n);
    } else if (n->bar) {
      draw::ScrollBar(inside, *n->bar, r.left, r.top);
    } else if (n->button) {
      draw::CommandButton(inside, r);
    } else if (n->text) {
      const Node* holder = n->parent && n->parent->picture ? n->parent : Canvas();
      const FontRef font = holder ? holder->picture->Font() : nullptr;
      const Font fallback;
      draw::TextBox(inside, *n->text, r, font ? *font : fallback, HasFocus(*n->object));
    }
  }

  void DrawChildren(draw::Target& inside, Node* n) {
    for (Node* c : n->children) DrawNode(inside, c);
  }

  // The client area in the button face with every child drawn over it in
  // order. The first child, when it is a picture box (they lie beneath the
  // rest), is the bottom layer: the composed image is made line by line
  // from its image's lines, as they are read, and the face around them, so
  // that no pixel the picture covers is written twice.
  Image Compose() {
    const std::uint32_t face = draw::SysColor(gdi::COLOR_BTNFACE);
    Image image{width, height, {}};
    image.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    draw::Target t{image, {0, 0, width, height}};
    Node* bottom = !top_level.empty() && top_level.front()->picture &&
                           top_level.front()->visual->Visible()
                       ? top_level.front()
                       : nullptr;
    draw::Target inside{image, {}};
    if (bottom) {
      const draw::Rect r = NodeRect(bottom);
      inside.clip = t.clip.Intersect(r);
      if (!inside.clip.empty())
        draw::ReadPicture(inside, *bottom->picture, r.left, r.top,
                          [&](const draw::PictureLines& lines) { AddLines(image, face, lines); });
    }
    AddFaceLines(image, face, height);
    for (Node* n : top_level) {
      if (n != bottom) {
        DrawNode(t, n);
      } else if (!inside.clip.empty()) {
        DrawChildren(inside, n);
      }
    }
    return image;
  }

  // The image being made gets lines in the face up to line `end`.
  static void AddFaceLines(Image& image, std::uint32_t face, int end) {
    const size_t lines = static_cast<size_t>(image.width) * static_cast<size_t>(end);
    if (image.pixels.size() < lines) image.pixels.resize(lines, face);
  }

  // A picture's pixels as the composed image takes them, read in passing.
  struct Composed {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint32_t*;
    using reference = std::uint32_t;
    const std::uint32_t* at;
    std::uint32_t operator*() const { return draw::ComposedPixel(*at); }
    Composed& operator++() { return ++at, *this; }
    Composed operator++(int) { return Composed{at++}; }
    Composed& operator--() { return --at, *this; }
    Composed& operator+=(difference_type n) { return at += n, *this; }
    difference_type operator-(const Composed& o) const { return at - o.at; }
    bool operator==(const Composed& o) const { return at == o.at; }
  };

  // The image being made gets the lines of a picture, the face either side.
  static void AddLines(Image& image, std::uint32_t face, const draw::PictureLines& lines) {
    const draw::Rect& a = lines.area;
    AddFaceLines(image, face, a.top);
    std::vector<std::uint32_t>& px = image.pixels;
    const size_t w = static_cast<size_t>(image.width), n = static_cast<size_t>(a.right - a.left);
    for (int y = a.top; y < a.bottom; ++y) {
      px.insert(px.end(), static_cast<size_t>(a.left), face);
      const std::uint32_t* from = lines.Row(y);
      px.insert(px.end(), Composed{from}, Composed{from + n});
      px.insert(px.end(), w - static_cast<size_t>(a.right), face);
    }
  }
};

// --- the container ------------------------------------------------------------------

SoftContainer::SoftContainer(int width, int height) {
  if (width < 0 || height < 0 || width > kMaxChildExtent || height > kMaxChildExtent)
    Raise(ErrorCode::InvalidPropertyValue, "container size " + std::to_string(width) + " x " +
                                               std::to_string(height) +
                                               " is not within 0 ... 32767 pixels");
  impl_ = std::make_unique<Impl>(*this, width, height);
}

SoftContainer::~SoftContainer() = default;

void SoftContainer::Load(const FormDesign& design) { impl_->Load(design); }

void SoftContainer::Site(std::shared_ptr<IUserControlObject> control) {
  impl_->control = std::move(control);
}

IUserControlObject* SoftContainer::control() const { return impl_->control.get(); }

void SoftContainer::Initialize() { impl_->Control("Initialize").UserControl_Initialize(); }
void SoftContainer::InitProperties() {
  impl_->Control("InitProperties").UserControl_InitProperties();
}
void SoftContainer::ReadProperties(IPropertyBag& bag) {
  impl_->Control("ReadProperties").UserControl_ReadProperties(bag);
}
void SoftContainer::WriteProperties(IPropertyBag& bag) {
  impl_->Control("WriteProperties").UserControl_WriteProperties(bag);
}
void SoftContainer::Show() {
  impl_->Control("Show").UserControl_Show();
  impl_->Changed();
}
void SoftContainer::Hide() {
  impl_->Control("Hide").UserControl_Hide();
  impl_->Changed();
}

void SoftContainer::Resize(int width, int height) {
  if (width < 0 || height < 0 || width > kMaxChildExtent || height > kMaxChildExtent)
    Raise(ErrorCode::InvalidPropertyValue, "Resize: " + std::to_string(width) + " x " +
                                               std::to_string(height) +
                                               " is not within 0 ... 32767 pixels");
  impl_->width = width;
  impl_->height = height;
  impl_->Changed();
  if (impl_->control) impl_->control->UserControl_Resize();
}

// Terminate, then the control is released: its handlers are disconnected
// from the children, which stay with the container.
void SoftContainer::Terminate() {
  std::shared_ptr<IUserControlObject> control = impl_->control;
  if (!control) return;
  control->UserControl_Terminate();
  impl_->DisconnectChildren();
  impl_->capture = nullptr;
  impl_->control.reset();
}

void SoftContainer::FocusEnter() { impl_->Enter(nullptr); }
void SoftContainer::FocusLeave() { impl_->Leave(); }

void SoftContainer::Key(Integer key_code, Integer shift, bool type_character) {
  Impl& m = *impl_;
  if (!m.enabled || !m.has_focus || !m.focused) return;
  Node* n = m.focused;
  if (n->text) {
    n->text->Key(key_code, shift, type_character);
  } else if (n->picture) {
    Integer code = key_code, sh = shift;
    n->picture->KeyDown.Raise(code, sh);
  }
}

void SoftContainer::Type(BStrView text) {
  Impl& m = *impl_;
  if (!m.enabled || !m.has_focus || !m.focused || !m.focused->text) return;
  m.focused->text->Type(text);
}

void SoftContainer::Mouse(MouseKind kind, Integer button, Integer shift, double x, double y) {
  // A position no window system reports (not a number, or a billion pixels
  // away) is refused before a child turns it into pixels or into the
  // control's Single coordinates, where it would not fit.
  for (double v : {x, y}) {
    if (!(v >= -1e9 && v <= 1e9))
      Raise(ErrorCode::InvalidProcedureCall,
            "Mouse: " + std::to_string(v) + " is not a client position (at most 10^9 pixels away)");
  }
  impl_->Mouse(kind, button, shift, x, y);
}

void SoftContainer::Click(double x, double y) {
  Mouse(MouseKind::Down, kLeftButton, 0, x, y);
  Mouse(MouseKind::Up, kLeftButton, 0, x, y);
}

void SoftContainer::DblClick(double x, double y) {
  Click(x, y);
  Mouse(MouseKind::DoubleDown, kLeftButton, 0, x, y);
  Mouse(MouseKind::Up, kLeftButton, 0, x, y);
}

// Each notch away from the user scrolls the first visible, enabled vertical
// bar up by the control's wheel step (towards the user: down), else by three
// times its SmallChange, clamped to its range, as one value change with its
// Change event per notch.
void SoftContainer::Wheel(double /*x*/, double /*y*/, int notches) {
  Impl& m = *impl_;
  if (!m.enabled || notches == 0) return;
  for (const auto& n : m.nodes) {
    if (!n->bar || !n->bar->vertical() || !m.Usable(n.get())) continue;
    Long step = m.control ? m.control->WheelStep() : 0;
    if (step <= 0) step = static_cast<Long>(n->bar->SmallChange()) * 3;
    for (int i = 0; i < std::abs(notches); ++i)
      if (!n->bar->StepBy(notches > 0 ? -step : step)) break;
    return;
  }
}

// On the virtual clock the time moves on by `ms` and every timer that falls
// due within it fires, in time order (design order for the same moment),
// once per interval. On the real clock the time is the real one and `ms` is
// not used: the timers due by now fire.
void SoftContainer::Advance(long ms) {
  Impl& m = *impl_;
  if (ms < 0)
    Raise(ErrorCode::InvalidProcedureCall, "Advance: " + std::to_string(ms) + " ms is negative");
  if (m.real_clock) {
    m.FireDue(m.Now());
    return;
  }
  const long long target = m.virtual_now + ms;
  m.FireDue(target);
  // A timer handler may have moved the clock on further itself.
  m.virtual_now = std::max(m.virtual_now, target);
}

long long SoftContainer::now_ms() const { return impl_->Now(); }

void SoftContainer::SetRealClock(bool real) {
  Impl& m = *impl_;
  if (real == m.real_clock) return;
  const long long now = m.Now();
  m.real_clock = real;
  if (real) m.real_base = std::chrono::steady_clock::now() - std::chrono::milliseconds(now);
  else m.virtual_now = now;
}

long long SoftContainer::NextTimerDue() const {
  long long next = -1;
  for (const auto& n : impl_->nodes)
    if (n->timer && n->timer->due() >= 0 && (next < 0 || n->timer->due() < next))
      next = n->timer->due();
  return next;
}

Image SoftContainer::Compose() { return impl_->Compose(); }

std::uint32_t SoftContainer::Pixel(int x, int y) {
  Impl& m = *impl_;
  if (x < 0 || y < 0 || x >= m.width || y >= m.height)
    Raise(ErrorCode::InvalidProcedureCall, "pixel (" + std::to_string(x) + ", " +
                                               std::to_string(y) + ") is outside the " +
                                               std::to_string(m.width) + " x " +
                                               std::to_string(m.height) + " client area");
  return Compose().at(x, y);
}

// The canvas is the first picture box of the design.
std::uint32_t SoftContainer::CanvasPixel(int x, int y) {
  Node* canvas = impl_->Canvas();
  if (!canvas) Raise(ErrorCode::ObjectVariableNotSet, "the control has no picture box");
  SoftPictureBox& box = *canvas->picture;
  const gdi::PixelView view = box.Pixels(y, y + 1);
  if (x < 0 || y < 0 || x >= box.image_width() || y >= box.image_height() || x >= view.width ||
      y >= view.height)
    Raise(ErrorCode::InvalidProcedureCall,
          "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the " +
              std::to_string(box.image_width()) + " x " + std::to_string(box.image_height()) +
              " image of " + Quoted(canvas->design.name));
  return view.row(y)[x] & 0x00FFFFFF;
}

ChildState SoftContainer::State(std::string_view child) const {
  const Node* n = impl_->Find(child);
  if (!n) Raise(ErrorCode::InvalidProcedureCall, "State: there is no child named " + Quoted(child));
  ChildState s;
  s.enabled = n->object->Enabled();
  if (n->visual) {
    s.visible = n->visual->Visible();
    s.left = n->visual->Left();
    s.top = n->visual->Top();
    s.width = n->visual->Width();
    s.height = n->visual->Height();
  }
  if (n->bar) {
    s.min = n->bar->Min();
    s.max = n->bar->Max();
    s.value = n->bar->Value();
    s.small_change = n->bar->SmallChange();
    s.large_change = n->bar->LargeChange();
  }
  if (n->text) {
    s.text = n->text->Text();
    s.sel_start = n->text->SelStart();
    s.sel_length = n->text->SelLength();
  }
  if (n->timer) s.interval = n->timer->Interval();
  return s;
}

// The design name of the child that holds the focus ("Picture1", "Text1" ...).
std::string SoftContainer::FocusedChild() const {
  const Impl& m = *impl_;
  return m.has_focus && m.focused ? m.focused->design.name : std::string();
}

const std::vector<BStr>& SoftContainer::changed() const { return impl_->changed; }
const std::vector<BStr>& SoftContainer::messages() const { return impl_->messages; }

void SoftContainer::SetAmbientFont(FontRef font) {
  if (!font) Raise(ErrorCode::InvalidPropertyValue, "SetAmbientFont: no font object");
  impl_->ambient = std::move(font);
}

// --- IUserControl -------------------------------------------------------------------

Single SoftContainer::ScaleWidth() const { return static_cast<Single>(impl_->width); }
Single SoftContainer::ScaleHeight() const { return static_cast<Single>(impl_->height); }
Integer SoftContainer::ScaleMode() const { return kScalePixels; }
bool SoftContainer::AutoRedraw() const { return impl_->auto_redraw; }
void SoftContainer::SetAutoRedraw(bool on) { impl_->auto_redraw = on; }
void SoftContainer::Refresh() { impl_->Changed(); }
bool SoftContainer::Enabled() const { return impl_->enabled; }

void SoftContainer::SetEnabled(bool enabled) {
  if (impl_->enabled == enabled) return;
  impl_->enabled = enabled;
  impl_->Changed();
}

// A new font object each time: the one the host set, copied, or the
// platform's default dialog font.
FontRef SoftContainer::AmbientFont() {
  if (impl_->ambient) return impl_->ambient->Clone();
  return std::make_shared<Font>(u"MS Sans Serif", 8.25);
}

void SoftContainer::PropertyChanged(BStrView name) { impl_->changed.emplace_back(name); }

std::vector<IControl*> SoftContainer::Controls() {
  std::vector<IControl*> out;
  for (const auto& n : impl_->nodes) out.push_back(n->object.get());
  return out;
}

IControl* SoftContainer::FindControl(std::string_view name) {
  Node* n = impl_->Find(name);
  return n ? n->object.get() : nullptr;
}

void SoftContainer::RaiseEvent(DispId id, std::span<Variant> args) {
  if (on_event) on_event(id, args);
}

void SoftContainer::HoldChangeNotices(bool hold) {
  if (hold) {
    ++impl_->notices_held;
    return;
  }
  if (impl_->notices_held == 0) return;  // a release without a hold
  if (--impl_->notices_held > 0 || !impl_->notice_waiting) return;
  impl_->notice_waiting = false;
  impl_->Changed();
}

void SoftContainer::MsgBox(BStrView text) {
  impl_->messages.emplace_back(text);
  if (on_message) on_message(text);
}

}  // namespace bx::soft
