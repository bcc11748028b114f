// A sorted add's way to its own full repaint (render/deferred_repaint.cpp).
#pragma once

#include "control/list_view.h"

namespace bx {

// Made at the start of a sorted add, before its row is stored: when the add
// can take the waiting full repaint over, it does, holds the container's
// notices and makes DrawItems paint nothing until the add's own full repaint,
// which it leaves waiting (keeping the cells painted on the way when rows
// with and without picture keys are mixed). Otherwise it does nothing
// (active() is false).
class ListView::RepaintTakeOver {
 public:
  RepaintTakeOver(ListView& lv, const BStr& text, const BStr& key);
  ~RepaintTakeOver();
  bool active() const { return holding_; }

  RepaintTakeOver(const RepaintTakeOver&) = delete;
  RepaintTakeOver& operator=(const RepaintTakeOver&) = delete;

 private:
  ListView& lv_;
  bool holding_ = false;
  bool tookOver_ = false;  // a waiting repaint was taken over
};

}  // namespace bx
