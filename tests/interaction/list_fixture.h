// A ListView sited in the software container, with the events it raises
// logged as text ("ItemClick(2)", "AfterLabelEdit(0,\"new\")") and optional
// per-event handlers that run while the control raises the event and may
// write into its by-reference arguments.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "control/list_view.h"
#include "platform/gdi/soft/soft_gdi.h"
#include "platform/runtime/variant.h"
#include "platform/soft/soft_container.h"

namespace bx::testing {

inline const char* EventName(DispId id) {
  switch (id) {
    case kEvBeforeLabelEdit: return "BeforeLabelEdit";
    case kEvAfterLabelEdit: return "AfterLabelEdit";
    case kEvCloseLabelEditor: return "CloseLabelEditor";
    case kEvItemToggle: return "ItemToggle";
    case kEvItemClick: return "ItemClick";
    case kEvMouseDown: return "MouseDown";
    case kEvMouseMove: return "MouseMove";
    case kEvMouseUp: return "MouseUp";
    case kEvKeyDown: return "KeyDown";
    case kEvDblClick: return "DblClick";
    default: return "?";
  }
}

using Log = std::vector<std::string>;
using Handler = std::function<void(std::span<Variant>)>;

// Owns the container and the control; the list starts 200 x 100, with the
// system scroll bars 17 pixels thick.
class ListHost {
 public:
  explicit ListHost(int width = 200, int height = 100, bool show = true)
      : host(width, height) {
    gdi::ResetSystemMetrics();
    gdi::ResetSysColors();
    host.Load(ListView::Design());
    control = std::make_shared<ListView>(host);
    host.Site(control);
    host.on_event = [this](DispId id, std::span<Variant> args) {
      std::string entry = std::string(EventName(id)) + "(";
      for (size_t i = 0; i < args.size(); ++i) {
        if (i) entry += ",";
        entry += Describe(args[i].Deref());
      }
      log.push_back(entry + ")");
      auto found = handlers.find(id);
      if (found != handlers.end() && found->second) found->second(args);
    };
    host.Initialize();
    host.InitProperties();
    host.Resize(width, height);
    if (show) host.Show();
  }
  ~ListHost() { host.Terminate(); }
  ListHost(const ListHost&) = delete;
  ListHost& operator=(const ListHost&) = delete;

  ListView& lv() { return *control; }

  // Events since the last call, and the log cleared.
  Log Take() {
    Log out = std::move(log);
    log.clear();
    return out;
  }

  void AddRows(int n, const char* prefix = "Row ") {
    for (int i = 0; i < n; ++i) control->Add(ToBStr(prefix + std::to_string(i)));
  }

  // A row `width` pixels wide: an empty text is 3 + ItemHeight wide, so the
  // row height is changed for the one Add and then put back.
  void AddRowOfWidth(int width) {
    Integer saved = control->ItemHeight();
    Integer height = static_cast<Integer>(width - 3);
    control->LetItemHeight(height);
    control->Add(BStr());
    control->LetItemHeight(saved);
  }

  void Select(Integer index) { control->LetSelected(index, kTrue); }
  void Press(Integer key, Integer shift = 0) { host.Key(key, shift); }
  void Down(Integer button, double x, double y) {
    host.Mouse(soft::MouseKind::Down, button, 0, x, y);
  }
  void LeftPress(double x, double y) {
    host.Mouse(soft::MouseKind::Down, kLeftButton, 0, x, y);
    host.Mouse(soft::MouseKind::Up, kLeftButton, 0, x, y);
  }

  soft::ChildState Canvas() const { return host.State("Picture1"); }
  soft::ChildState VBar() const { return host.State("VScroll1"); }
  soft::ChildState HBar() const { return host.State("HScroll1"); }
  soft::ChildState Corner() const { return host.State("Command1"); }
  soft::ChildState Editor() const { return host.State("Text1"); }
  soft::ChildState Timer() const { return host.State("tmrEdit"); }

  soft::SoftContainer host;
  std::shared_ptr<ListView> control;
  Log log;
  std::map<DispId, Handler> handlers;
};

inline Integer ArgInteger(const Variant& v) { return ToInteger(v.Deref()); }

}  // namespace bx::testing
