// The control as every control benchmark sets it up: in the software
// container at the benchmark's client size, with the one 16 x 16 picture
// "icon" in its image store, shown and holding the focus.
#pragma once

#include <memory>

#include "bench/workload.h"
#include "control/list_view.h"
#include "platform/gdi/soft/soft_gdi.h"
#include "platform/soft/picture_objects.h"
#include "platform/soft/soft_container.h"

namespace bench {

struct ControlList {
  bx::soft::SoftContainer host{kClientWidth, kClientHeight};
  std::shared_ptr<bx::ListView> lv;

  // Sorted before any row is added; not shown until Show() where asked so.
  explicit ControlList(bool sorted = false, bool show = true) {
    bx::gdi::ResetSystemMetrics();
    bx::gdi::ResetSysColors();
    host.Load(bx::ListView::Design());
    lv = std::make_shared<bx::ListView>(host);
    host.Site(lv);
    host.Initialize();
    host.InitProperties();
    host.Resize(kClientWidth, kClientHeight);
    bx::PictureRef icon = bx::soft::MakeBitmapPicture(16, 16, IconPixels());
    lv->AddImage(u"icon", icon);
    if (sorted) lv->LetSorted(bx::kTrue);
    if (show) Show();
  }
  ~ControlList() { host.Terminate(); }
  ControlList(const ControlList&) = delete;
  ControlList& operator=(const ControlList&) = delete;

  void Show() {
    host.Show();
    host.FocusEnter();
  }
};

}  // namespace bench
