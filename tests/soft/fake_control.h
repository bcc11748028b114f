// A small control for the container tests: it records every notification
// and every event of the children it connects to, in one log, and lets a
// test decide what its EnterFocus handler and the children's handlers do.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/container.h"
#include "platform/soft/soft_container.h"
#include "platform/soft/soft_controls.h"

namespace bx::soft::testing {

// Builds a small form, puts a recording control on it and gives the tests one ordered log of what
// the container raises. Host loads a design into a SoftContainer, sites a FakeControl on it and
// connects handlers to the children. From then on notifications and child events pass through
// Note, which appends their text and then runs the hook registered for that text, if there is one.
// A test drives the container and compares what Take returns, which also empties the log for the
// next step. The design has to be loaded before ConnectAll, which walks the children present at
// that moment.
inline ChildDesign Child(const char* name, ControlKind kind, const char* parent = "") {
  ChildDesign d;
  d.name = name;
  d.kind = kind;
  d.parent = parent;
  return d;
}

// The form the tests use: the list control's children, with places.
inline FormDesign TestDesign() {
  FormDesign d;
  ChildDesign canvas = Child("Picture1", ControlKind::PictureBox);
  canvas.width = 200;
  canvas.height = 100;
  d.push_back(canvas);
  // The editor lives inside the canvas and starts hidden, so a test must show it before giving it
  // the focus. Its place counts from the canvas's corner, not the form's.
  ChildDesign editor = Child("Text1", ControlKind::TextBox, "Picture1");
  editor.visible = false;
  editor.left = 20;
  editor.top = 40;
  editor.width = 100;
  editor.height = 18;
  d.push_back(editor);
  // The bars leave a 17 by 17 square free at the bottom right (183 + 17 = 200 across, 83 + 17 =
  // 100 down), and Command1 fills it.
  ChildDesign hbar = Child("HScroll1", ControlKind::HScrollBar);
  hbar.top = 83;
  hbar.width = 183;
  hbar.height = 17;
  d.push_back(hbar);
  ChildDesign vbar = Child("VScroll1", ControlKind::VScrollBar);
  vbar.left = 183;
  vbar.width = 17;
  vbar.height = 83;
  d.push_back(vbar);
  ChildDesign corner = Child("Command1", ControlKind::CommandButton);
  corner.left = 183;
  corner.top = 83;
  corner.width = 17;
  corner.height = 17;
  d.push_back(corner);
  ChildDesign timer = Child("tmrEdit", ControlKind::Timer);
  timer.enabled = false;
  timer.interval = 500;
  d.push_back(timer);
  return d;
}

// Stream formatting keeps whole numbers short: 5.0 becomes "5", where std::to_string would give
// "5.000000". Expected entries such as "Picture1.MouseDown(1,0,5,5)" depend on this.
inline std::string Num(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// The handlers hold a raw this and the site is held by reference, so control and container must
// both exist for as long as events can be raised.
class FakeControl final : public IUserControlObject {
 public:
  explicit FakeControl(IUserControl& site) : site_(site) {}

  std::vector<std::string> log;
  std::function<void()> on_enter_focus;  // runs inside EnterFocus
  // The key is the whole entry, arguments included: "Text1.LostFocus" matches as it stands, but a
  // press needs "Picture1.MouseDown(1,0,5,5)". A hook stays registered and runs each time its
  // entry is logged.
  std::map<std::string, std::function<void()>> after;  // runs after the named entry is logged

  void Note(const std::string& entry) {
    // The entry is stored before its hook runs, so whatever the hook causes appears after it in
    // the log. A hook must not erase or replace its own map entry, since it is running from there.
    log.push_back(entry);
    auto it = after.find(entry);
    if (it != after.end() && it->second) it->second();
  }

  // Connects to every event of every child the container has.
  void ConnectAll() {
    // The casts decide which events are connected; a child that matches none of the four
    // interfaces gets no handlers.
    for (IControl* c : site_.Controls()) {
      const std::string n = c->Name();
      if (auto* p = dynamic_cast<IPictureBox*>(c)) {
        p->GotFocus.Connect([this, n] { Note(n + ".GotFocus"); });
        p->LostFocus.Connect([this, n] { Note(n + ".LostFocus"); });
        // The size is read when the event arrives, not when the handler is connected, so the entry
        // shows the new size.
        p->Resize.Connect([this, n, p] {
          Note(n + ".Resize(" + Num(p->Width()) + "x" + Num(p->Height()) + ")");
        });
        p->DblClick.Connect([this, n] { Note(n + ".DblClick"); });
        p->KeyDown.Connect([this, n](Integer& k, Integer& s) {
          Note(n + ".KeyDown(" + std::to_string(k) + "," + std::to_string(s) + ")");
        });
        // Makes one handler for each mouse event. Only the pointer kind is captured, which works
        // because the names passed in are string literals.
        auto mouse = [this, n](const char* kind) {
          return [this, n, kind](Integer& b, Integer& s, Single& x, Single& y) {
            Note(n + "." + kind + "(" + std::to_string(b) + "," + std::to_string(s) + "," +
                 Num(x) + "," + Num(y) + ")");
          };
        };
        p->MouseDown.Connect(mouse("MouseDown"));
        p->MouseMove.Connect(mouse("MouseMove"));
        p->MouseUp.Connect(mouse("MouseUp"));
      } else if (auto* t = dynamic_cast<ITextBox*>(c)) {
        t->GotFocus.Connect([this, n] { Note(n + ".GotFocus"); });
        t->LostFocus.Connect([this, n] { Note(n + ".LostFocus"); });
        t->Change.Connect([this, n, t] { Note(n + ".Change(" + ToUtf8(t->Text()) + ")"); });
        t->KeyDown.Connect([this, n, t](Integer& k, Integer& s) {
          Note(n + ".KeyDown(" + std::to_string(k) + "," + std::to_string(s) + ")");
          // The hook runs after the entry is written, so the log shows the key as it arrived even
          // if the hook changes k or s through the references.
          if (key_down_hook) key_down_hook(*t, k, s);
        });
      } else if (auto* b = dynamic_cast<IScrollBar*>(c)) {
        b->Change.Connect([this, n, b] { Note(n + ".Change(" + std::to_string(b->Value()) + ")"); });
        b->Scroll.Connect([this, n, b] { Note(n + ".Scroll(" + std::to_string(b->Value()) + ")"); });
      } else if (auto* tm = dynamic_cast<ITimer*>(c)) {
        tm->Timer.Connect([this, n, tm] {
          // The clock is not part of IUserControl, hence the cast. It is unchecked, so the site
          // must really be a SoftContainer once a timer fires.
          Note(n + ".Timer@" + std::to_string(static_cast<soft::SoftContainer&>(site_).now_ms()));
          (void)tm;
        });
      }
    }
  }
  std::function<void(ITextBox&, Integer&, Integer&)> key_down_hook;

  void UserControl_Initialize() override { Note("Initialize"); }
  void UserControl_InitProperties() override { Note("InitProperties"); }
  void UserControl_ReadProperties(IPropertyBag&) override { Note("ReadProperties"); }
  void UserControl_WriteProperties(IPropertyBag&) override { Note("WriteProperties"); }
  void UserControl_Show() override { Note("Show"); }
  void UserControl_Hide() override { Note("Hide"); }
  void UserControl_Resize() override {
    Note("Resize(" + Num(site_.ScaleWidth()) + "x" + Num(site_.ScaleHeight()) + ")");
  }
  void UserControl_EnterFocus() override {
    // A hook in after["EnterFocus"] runs inside Note, and so before on_enter_focus.
    Note("EnterFocus");
    if (on_enter_focus) on_enter_focus();
  }
  void UserControl_ExitFocus() override { Note("ExitFocus"); }
  void UserControl_Terminate() override { Note("Terminate"); }
  ObjectRef Automation() override { return nullptr; }

  // Returns the log so far and clears it.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }

 private:
  IUserControl& site_;
};

// A container with the test design and the fake control sited and connected.
struct Host {
  // Declared before control, so it is built first and destroyed last, and the reference
  // FakeControl keeps stays valid.
  SoftContainer box{200, 100};
  std::shared_ptr<FakeControl> control;

  explicit Host(const FormDesign& design = TestDesign()) {
    box.Load(design);
    control = std::make_shared<FakeControl>(box);
    box.Site(control);
    control->ConnectAll();
  }
  IPictureBox& canvas() { return box.PictureBox("Picture1"); }
  ITextBox& editor() { return box.TextBox("Text1"); }
  IScrollBar& vbar() { return box.ScrollBar("VScroll1"); }
  IScrollBar& hbar() { return box.ScrollBar("HScroll1"); }
  ITimer& timer() { return box.Timer("tmrEdit"); }
  std::vector<std::string> Take() { return control->Take(); }

  // Shows the editor holding `text` with the caret at `caret` (selecting
  // `selected` characters from there), gives it the focus and clears the
  // log of what that raised.
  ITextBox& FocusedEditor(BStrView text, Long caret, Long selected = 0) {
    ITextBox& t = editor();
    // The editor must be visible before SetFocus, because a hidden one raises error 5. The text
    // goes in before the caret and selection that refer to it.
    t.SetVisible(true);
    t.SetText(BStr(text));
    t.SetSelStart(caret);
    t.SetSelLength(selected);
    t.SetFocus();
    // This drops everything logged so far, including entries from before this call that the test
    // has not read.
    Take();
    return t;
  }
};

}  // namespace bx::soft::testing
