// A ListView in the software container for the boundary tests: it checks on
// request that the control's state is whole (row count, current index, the
// children inside 16-bit positions and sizes, bar values inside their ranges)
// and, when it ends, that every drawing object it made was freed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "control/list_view.h"
#include "platform/gdi/soft/soft_gdi.h"
#include "platform/soft/soft_container.h"

namespace bx::testing {

class BoundaryHost {
 public:
  explicit BoundaryHost(int width = 200, int height = 100, bool show = true)
      : baseline_(gdi::LiveObjectCount()),
        owner_(std::make_unique<soft::SoftContainer>(width, height)),
        host(*owner_) {
    gdi::ResetSystemMetrics();
    gdi::ResetSysColors();
    host.Load(ListView::Design());
    control = std::make_shared<ListView>(host);
    host.Site(control);
    host.on_event = [this](DispId id, std::span<Variant> args) {
      if (on_event) on_event(id, args);
    };
    host.Initialize();
    host.InitProperties();
    host.Resize(width, height);
    if (show) host.Show();
  }
  ~BoundaryHost() { End(); }
  BoundaryHost(const BoundaryHost&) = delete;
  BoundaryHost& operator=(const BoundaryHost&) = delete;

  ListView& lv() { return *control; }

  // Terminates the control, lets the container go, and checks that every
  // drawing object they made is gone. Nothing may be used after this.
  void End() {
    if (!control) return;
    host.Terminate();
    control.reset();
    owner_.reset();
    EXPECT_EQ(gdi::LiveObjectCount(), baseline_) << "drawing objects left after Terminate";
  }

  // Everything that must hold whatever the host did.
  void ExpectWhole(const std::string& context) {
    SCOPED_TRACE(context);
    const Integer count = control->Count();
    EXPECT_EQ(static_cast<size_t>(count), control->rows().size());
    const Integer current = control->ItemIndex();
    EXPECT_TRUE(current == -1 || (current >= 0 && current < count)) << "current " << current;
    for (const char* name : {"Picture1", "Text1", "HScroll1", "VScroll1", "Command1"}) {
      soft::ChildState s = host.State(name);
      for (double v : {s.left, s.top, s.width, s.height}) {
        EXPECT_TRUE(std::isfinite(v) && v >= -32768 && v <= 32767) << name << " at " << v;
      }
      EXPECT_GE(s.width, 0) << name;
      EXPECT_GE(s.height, 0) << name;
    }
    for (const char* name : {"HScroll1", "VScroll1"}) {
      soft::ChildState s = host.State(name);
      EXPECT_GE(s.value, std::min(s.min, s.max)) << name;
      EXPECT_LE(s.value, std::max(s.min, s.max)) << name;
    }
  }

  soft::ChildState Canvas() const { return host.State("Picture1"); }
  soft::ChildState VBar() const { return host.State("VScroll1"); }
  soft::ChildState Editor() const { return host.State("Text1"); }

 private:
  std::size_t baseline_;
  std::unique_ptr<soft::SoftContainer> owner_;

 public:
  soft::SoftContainer& host;
  std::shared_ptr<ListView> control;
  std::function<void(DispId, std::span<Variant>)> on_event;
};

}  // namespace bx::testing
