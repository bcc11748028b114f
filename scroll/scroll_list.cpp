// The scroll manager: gives the bars the system thickness, decides which bars
// the canvas needs inside the visible area, sizes their ranges and steps,
// places them along the right and bottom edges with the corner filler between
// them, and moves the canvas when a bar's value changes.
#include "scroll/scroll_list.h"

#include <array>

#include "platform/gdi/gdi.h"
#include "platform/host/container.h"
#include "platform/runtime/checked_math.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/obj.h"
#include "platform/runtime/trap.h"
#include "platform/runtime/variant.h"

namespace bx {

cScrollList::cScrollList(IUserControl& container) : container_(container) {}

void cScrollList::Attach(IPictureBox& canvas_control, IScrollBar& vertical,
                         IScrollBar& horizontal, IControl& corner_control,
                         Long containerScaleMode) {
  Trapped([&] {
    canvas = &canvas_control;
    vBar = &vertical;
    hBar = &horizontal;
    corner = &corner_control;
    // Bound again on first use: this may be another corner at the same address.
    cornerMove_ = BoundMember(u"Move");
    cornerVisible_ = BoundMember(u"Visible");
    cornerLaidOut_.reset();

    // The bar thickness below is converted into the canvas's units but set on
    // bars that measure in the container's units, so a mismatch is worth a
    // warning; attaching goes on regardless.
    if (Long{canvas->ScaleMode()} != containerScaleMode) {
      container_.MsgBox(u"Container and Picturebox in mismatching scalemode");
    }

    // The corner only covers the square between the bars; it never takes input.
    LetByName(*corner, u"Enabled", Variant::FromBool(false));

    hBar->SetMin(0);
    vBar->SetMin(0);

    // The horizontal bar's height is taken from the width of a horizontal
    // bar's arrow button, which is the thickness the system draws it with.
    const Single arrowWidth = static_cast<Single>(gdi::GetSystemMetrics(gdi::SM_CXHSCROLL));
    hBar->SetHeight(canvas->ScaleY(arrowWidth, kScalePixels, canvas->ScaleMode()));
    const Single barWidth = static_cast<Single>(gdi::GetSystemMetrics(gdi::SM_CXVSCROLL));
    vBar->SetWidth(canvas->ScaleX(barWidth, kScalePixels, canvas->ScaleMode()));
  });
}

void cScrollList::LayoutBars(Single containerWidth, Single containerHeight) {
  // A manager that has not been attached yet ends at its first missing control.
  Trapped([&] {
    IScrollBar& v = Obj(vBar);
    IScrollBar& h = Obj(hBar);
    IPictureBox& c = Obj(canvas);

    // 1. The bar thickness as the bars report it.
    const Single vW = v.Width();
    const Single hH = h.Height();

    // 2. How far the canvas reaches past the visible area.
    Single overflowX = c.ScaleWidth() - containerWidth;
    Single overflowY = c.ScaleHeight() - containerHeight;

    // 3. to 6. Which bars are needed. Each bar takes room from the other
    // direction, so a horizontal bar may call for a vertical one and the
    // other way round; each test runs once, in this order.
    Boolean needsH = ToBoolean(overflowX > 0.0f);
    Boolean needsV = ToBoolean(overflowY > 0.0f);
    if (IsTrue(needsH) && overflowY + hH > 0.0f) needsV = kTrue;
    if (IsTrue(needsV)) {
      if (vW + overflowX > 0.0f) needsH = kTrue;
      overflowX = overflowX + vW;
    }
    if (IsTrue(needsH)) overflowY = overflowY + hH;

    // 7. The horizontal bar along the bottom edge.
    if (IsTrue(needsH)) {
      h.SetMax(Round16(overflowX));
      h.SetLargeChange(Round16(MaxSingle(DivSingle(overflowX, 1.0f), 1.0f)));
      h.SetSmallChange(Round16(MaxSingle(DivSingle(overflowX, 5.0f), 1.0f)));
      const Single barTop = containerHeight - hH;
      Single barLength = containerWidth - ChooseSingle(needsV, vW, 0.0f);
      if (barLength < 1.0f) barLength = 1.0f;
      h.Move(0.0f, barTop, barLength, hH);
    }

    // 8. The vertical bar along the right edge.
    if (IsTrue(needsV)) {
      v.SetMax(Round16(overflowY));
      v.SetLargeChange(Round16(MaxSingle(DivSingle(overflowY, 1.0f), 1.0f)));
      v.SetSmallChange(Round16(MaxSingle(DivSingle(overflowY, 5.0f), 1.0f)));
      const Single barLeft = containerWidth - vW;
      Single barLength = containerHeight - ChooseSingle(needsH, hH, 0.0f);
      if (barLength < 1.0f) barLength = 1.0f;
      v.Move(barLeft, 0.0f, vW, barLength);
    }

    // 9. Show what is needed; a hidden bar keeps its range and position.
    h.SetVisible(IsTrue(needsH));
    v.SetVisible(IsTrue(needsV));

    // 10. The corner is half as large again as the square between the bars,
    // so that it reaches past the right and bottom edges, which clip it.
    IControl& k = Obj(corner);
    CornerLayout wanted;
    if (IsTrue(needsH) && IsTrue(needsV)) {
      wanted = {true, containerWidth - vW, containerHeight - hH, static_cast<Double>(vW) * 1.5,
                static_cast<Double>(hH) * 1.5};
    }
    // Laid out so already: moving or showing it again would change nothing.
    if (cornerLaidOut_ == wanted) return;
    cornerLaidOut_.reset();
    if (wanted.shown) {
      std::array<Variant, 4> place{Variant(wanted.left), Variant(wanted.top),
                                   Variant(wanted.width), Variant(wanted.height)};
      cornerMove_.Call(k, kInvokeMethod, place);
      cornerVisible_.Let(k, Variant::FromBool(true));
    } else {
      cornerVisible_.Let(k, Variant::FromBool(false));
    }
    cornerLaidOut_ = wanted;
  });
}

void cScrollList::HScrollChanged() {
  Trapped([&] {
    const Integer value = Obj(hBar).Value();
    SetLeft(static_cast<Single>(Neg16(value)));
  });
}

void cScrollList::VScrollChanged() {
  Trapped([&] {
    const Integer value = Obj(vBar).Value();
    SetTop(static_cast<Single>(Neg16(value)));
  });
}

Single cScrollList::ChooseSingle(Boolean flag, Single a, Single b) {
  return IsTrue(flag) ? a : b;
}

Single cScrollList::MaxSingle(Single a, Single b) { return b >= a ? b : a; }

void cScrollList::SetLeft(Single left) {
  Trapped([&] {
    BeforeScroll.Raise();
    Obj(canvas).SetLeft(left);
    AfterScroll.Raise();
  });
}

void cScrollList::SetTop(Single top) {
  Trapped([&] {
    BeforeScroll.Raise();
    Obj(canvas).SetTop(top);
    AfterScroll.Raise();
  });
}

}  // namespace bx
