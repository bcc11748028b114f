// The scroll manager on its own, over the software container's children: which
// bars a canvas needs in a 200 x 100 area, their ranges, steps and places, the
// corner, and the canvas following the bars' values.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "control/list_view.h"
#include "platform/gdi/soft/soft_gdi.h"
#include "platform/soft/soft_container.h"
#include "scroll/scroll_list.h"

namespace bx {
namespace {

// Connects a cScrollList to the children of the ListView design without siting a ListView, so
// nothing passes a bar's change on and the tests call HScrollChanged and VScrollChanged
// themselves. Attaching is left to the tests, because some must change metrics or bar values
// beforehand. The host has to be declared before the manager, which is constructed from it.
class ScrollManager : public ::testing::Test {
 protected:
  explicit ScrollManager(FormDesign design = ListView::Design()) : host(200, 100) {
    gdi::ResetSystemMetrics();
    // The design must be loaded before the lookups, since the children fetched by name below come
    // from it. The four pointers refer to those children and own nothing.
    host.Load(design);
    canvas = &host.PictureBox("Picture1");
    vbar = &host.ScrollBar("VScroll1");
    hbar = &host.ScrollBar("HScroll1");
    corner = &host.Control("Command1");
    manager.BeforeScroll.Connect([this] { log.push_back("Before"); });
    manager.AfterScroll.Connect([this] {
      log.push_back("After(" + std::to_string(static_cast<int>(canvas->Left())) + "," +
                    std::to_string(static_cast<int>(canvas->Top())) + ")");
    });
  }

  void Attach() { manager.Attach(*canvas, *vbar, *hbar, *corner, kScalePixels); }
  // LayoutBars is told just the area, so the canvas must have its new size before the call. Moving
  // it to 0, 0 also undoes any scrolling from an earlier layout.
  void Layout(float canvasWidth, float canvasHeight, float areaWidth = 200,
              float areaHeight = 100) {
    canvas->Move(0, 0, canvasWidth, canvasHeight);
    manager.LayoutBars(areaWidth, areaHeight);
  }

  soft::SoftContainer host;
  cScrollList manager{host};
  IPictureBox* canvas = nullptr;
  IScrollBar* vbar = nullptr;
  IScrollBar* hbar = nullptr;
  IControl* corner = nullptr;
  std::vector<std::string> log;
};

// Expected state of one bar, in the order visible, max, large, small, left, top, width, height.
// When visible is false the other values are not compared, so kHidden can leave them at zero.
struct BarExpect {
  bool visible = false;
  int max = 0, large = 0, small = 0;
  double left = 0, top = 0, width = 0, height = 0;
};
constexpr BarExpect kHidden{};

struct LayoutCase {
  float canvasWidth, canvasHeight;
  BarExpect h, v;
  bool corner;
};

TEST_F(ScrollManager, AttachSetsMinimumThicknessAndDisablesTheCorner) {
  // The thickness comes from the arrow width of a horizontal bar (21) and the
  // width of a vertical bar (2), not from the horizontal bar's height (3).
  gdi::SetSystemMetricValue(gdi::SM_CXHSCROLL, 19);
  gdi::SetSystemMetricValue(gdi::SM_CYHSCROLL, 25);
  gdi::SetSystemMetricValue(gdi::SM_CXVSCROLL, 15);
  // A minimum of 5 on both bars makes sure the 0 expected below is set by Attach and is not simply
  // what the design started with.
  hbar->SetMin(5);
  vbar->SetMin(5);
  Attach();
  // The metrics are not part of the fixture, so they are put back here. The bars were sized during
  // Attach and keep 19 and 15.
  gdi::ResetSystemMetrics();

  EXPECT_EQ(host.State("HScroll1").height, 19);
  EXPECT_EQ(host.State("VScroll1").width, 15);
  EXPECT_EQ(host.State("HScroll1").min, 0);
  EXPECT_EQ(host.State("VScroll1").min, 0);
  EXPECT_FALSE(host.State("Command1").enabled);
  EXPECT_TRUE(host.messages().empty());
}

TEST_F(ScrollManager, BarsForEachCanvasInA200By100Area) {
  // One bar can force the other. A canvas of 250 x 100 needs the horizontal bar, which leaves 100
  // - 17 = 83 lines, so the vertical bar is needed too: the ranges are 250 - 183 = 67 and 100 - 83
  // = 17. In contrast 183 x 180 exactly fits the width left beside the vertical bar, and 250 x 83
  // the height left above the horizontal one. The large step is the whole range, the small one a
  // fifth cut to a whole number: 67 / 5 gives 13.
  const std::vector<LayoutCase> cases = {
      {200, 100, kHidden, kHidden, false},
      {183, 180, kHidden, {true, 80, 80, 16, 183, 0, 17, 100}, false},
      {250, 83, {true, 50, 50, 10, 0, 83, 200, 17}, kHidden, false},
      {250, 100, {true, 67, 67, 13, 0, 83, 183, 17}, {true, 17, 17, 3, 183, 0, 17, 83}, true},
      {250, 180, {true, 67, 67, 13, 0, 83, 183, 17}, {true, 97, 97, 19, 183, 0, 17, 83}, true},
  };
  Attach();
  // The same attached manager runs through all the cases, so a bar shown by one case must be
  // hidden again by the next, as the vertical bar is between the second and the third.
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.canvasWidth) + " x " + std::to_string(c.canvasHeight));
    Layout(c.canvasWidth, c.canvasHeight);
    const soft::ChildState h = host.State("HScroll1");
    const soft::ChildState v = host.State("VScroll1");
    EXPECT_EQ(h.visible, c.h.visible);
    EXPECT_EQ(v.visible, c.v.visible);
    // Values are compared for visible bars only, because a hidden bar keeps its old range.
    if (c.h.visible) {
      EXPECT_EQ(h.max, c.h.max);
      EXPECT_EQ(h.large_change, c.h.large);
      EXPECT_EQ(h.small_change, c.h.small);
      EXPECT_EQ(h.left, c.h.left);
      EXPECT_EQ(h.top, c.h.top);
      EXPECT_EQ(h.width, c.h.width);
      EXPECT_EQ(h.height, c.h.height);
    }
    if (c.v.visible) {
      EXPECT_EQ(v.max, c.v.max);
      EXPECT_EQ(v.large_change, c.v.large);
      EXPECT_EQ(v.small_change, c.v.small);
      EXPECT_EQ(v.left, c.v.left);
      EXPECT_EQ(v.top, c.v.top);
      EXPECT_EQ(v.width, c.v.width);
      EXPECT_EQ(v.height, c.v.height);
    }
    const soft::ChildState k = host.State("Command1");
    EXPECT_EQ(k.visible, c.corner);
    if (c.corner) {
      // Half as large again as the 17 x 17 square, reaching past the edges.
      EXPECT_EQ(k.left, 183);
      EXPECT_EQ(k.top, 83);
      EXPECT_EQ(k.width, 25.5);
      EXPECT_EQ(k.height, 25.5);
    }
  }
}

// The corner follows every layout: shown and placed when both bars are,
// moved with the area, hidden when a bar goes, and shown again; attaching
// (again) places it anew whatever was done to it meanwhile.
TEST_F(ScrollManager, TheCornerFollowsEveryLayout) {
  struct Step {
    float canvasWidth, canvasHeight, areaWidth, areaHeight;
    bool shown;
    double left, top;
  };
  // The corner sits at the area's size less 17 each way: 210 x 110 gives 193, 93. A width of 183
  // fits beside the vertical bar, so the horizontal bar goes and the corner with it; left and top
  // are then unused.
  const std::vector<Step> steps = {
      {250, 180, 200, 100, true, 183, 83},  {250, 190, 200, 100, true, 183, 83},
      {250, 190, 210, 110, true, 193, 93},  {183, 180, 200, 100, false, 0, 0},
      {183, 190, 200, 100, false, 0, 0},    {250, 180, 200, 100, true, 183, 83},
  };
  Attach();
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.canvasWidth) + " x " + std::to_string(step.canvasHeight));
    Layout(step.canvasWidth, step.canvasHeight, step.areaWidth, step.areaHeight);
    const soft::ChildState k = host.State("Command1");
    EXPECT_EQ(k.visible, step.shown);
    if (step.shown) {
      EXPECT_EQ(k.left, step.left);
      EXPECT_EQ(k.top, step.top);
      EXPECT_EQ(k.width, 25.5);
    }
  }
  // The corner is hidden and moved behind the manager's back, then the canvas and area of the last
  // step are laid out again. If the manager skipped a layout it thought unchanged, the corner
  // would stay hidden at 3; attaching again must rule that out.
  corner->AsVisual()->SetVisible(false);
  corner->AsVisual()->Move(3);
  Attach();
  Layout(250, 180);
  EXPECT_TRUE(host.State("Command1").visible);
  EXPECT_EQ(host.State("Command1").left, 183);
}

TEST_F(ScrollManager, SmallRangesKeepStepsOfAtLeastOne) {
  Attach();
  Layout(183, 102);  // only the vertical bar, with a range of 2
  const soft::ChildState v = host.State("VScroll1");
  EXPECT_TRUE(v.visible);
  EXPECT_FALSE(host.State("HScroll1").visible);
  EXPECT_EQ(v.max, 2);
  EXPECT_EQ(v.large_change, 2);
  EXPECT_EQ(v.small_change, 1);  // a fifth, 0.4, raised to 1
}

TEST_F(ScrollManager, AnAreaNarrowerThanTheVerticalBarGivesABarOfLengthOne) {
  Attach();
  // The horizontal bar would get 10 - 17 = -7 pixels, which is raised to 1. The vertical bar keeps
  // its thickness and starts left of the area, at -7.
  Layout(100, 300, 10, 100);
  const soft::ChildState h = host.State("HScroll1");
  ASSERT_TRUE(h.visible);
  ASSERT_TRUE(host.State("VScroll1").visible);
  EXPECT_EQ(h.width, 1);
  EXPECT_EQ(host.State("VScroll1").left, 10 - 17);
}

TEST_F(ScrollManager, HiddenBarKeepsItsRangeAndValue) {
  Attach();
  Layout(183, 180);
  vbar->SetValue(40);
  // The canvas now fits exactly, so both bars go, but the range of 80 and the value 40 from the
  // layout before must survive.
  Layout(200, 100);
  const soft::ChildState v = host.State("VScroll1");
  EXPECT_FALSE(v.visible);
  EXPECT_EQ(v.max, 80);
  EXPECT_EQ(v.value, 40);
}

TEST_F(ScrollManager, BarValuesMoveTheCanvasBetweenBeforeAndAfterScroll) {
  Attach();
  Layout(250, 180);
  hbar->SetValue(30);
  manager.HScrollChanged();
  EXPECT_EQ(canvas->Left(), -30);
  // The value is already 0, yet the call still raises both events, which accounts for the second
  // After(-30,0) in the log. The three pairs there also show that attaching and laying out raise
  // neither event.
  vbar->SetValue(0);
  manager.VScrollChanged();
  EXPECT_EQ(canvas->Top(), 0);
  vbar->SetValue(55);
  manager.VScrollChanged();
  EXPECT_EQ(canvas->Top(), -55);
  EXPECT_EQ(log, (std::vector<std::string>{"Before", "After(-30,0)", "Before", "After(-30,0)",
                                           "Before", "After(-30,-55)"}));
}

TEST_F(ScrollManager, BeforeAttachNothingHappens) {
  // The canvas is too large for the area and the bar's value is not 0, so an attached manager
  // would show both bars and move the canvas to -5. The states are recorded first, so the test
  // need not assume what the design starts with.
  canvas->Move(0, 0, 250, 180);
  hbar->SetMax(7);
  hbar->SetValue(5);
  const soft::ChildState h0 = host.State("HScroll1"), v0 = host.State("VScroll1"),
                         k0 = host.State("Command1");
  manager.LayoutBars(200, 100);
  manager.HScrollChanged();
  manager.VScrollChanged();
  const soft::ChildState h = host.State("HScroll1"), v = host.State("VScroll1"),
                         k = host.State("Command1");
  EXPECT_EQ(h.visible, h0.visible);
  EXPECT_EQ(h.max, h0.max);
  EXPECT_EQ(h.top, h0.top);
  EXPECT_EQ(v.visible, v0.visible);
  EXPECT_EQ(v.max, v0.max);
  EXPECT_EQ(k.visible, k0.visible);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(canvas->Left(), 0);
}

class MismatchedScaleMode : public ScrollManager {
 protected:
  // Static because it runs while the base class's argument is being worked out, before the fixture
  // exists. It gives the canvas twips while Attach still passes pixels, which is the mismatch
  // under test.
  static FormDesign TwipsCanvas() {
    FormDesign design = ListView::Design();
    for (ChildDesign& child : design) {
      if (child.name == "Picture1") child.scale_mode = kScaleTwips;
    }
    return design;
  }
  MismatchedScaleMode() : ScrollManager(TwipsCanvas()) {}
};

TEST_F(MismatchedScaleMode, WarnsOncePerAttachAndStillSetsTheBars) {
  hbar->SetMin(3);
  Attach();
  // This has to stop the test on failure, since the next line reads the first message.
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0], u"Container and Picturebox in mismatching scalemode");
  Attach();
  EXPECT_EQ(host.messages().size(), 2u);
  // The thickness is converted into the canvas's units.
  EXPECT_EQ(host.State("HScroll1").min, 0);
  EXPECT_FLOAT_EQ(static_cast<float>(host.State("HScroll1").height),
                  canvas->ScaleY(17, kScalePixels, kScaleTwips));
  EXPECT_FLOAT_EQ(static_cast<float>(host.State("VScroll1").width),
                  canvas->ScaleX(17, kScalePixels, kScaleTwips));
}

}  // namespace
}  // namespace bx
