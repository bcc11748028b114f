// Start, properties, persistence and the end of the control.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "control_fixture.h"
#include "platform/soft/property_bag_file.h"
#include "scroll/scroll_list.h"

namespace bx::testing {
namespace {

// Follows a list control from creation to termination inside a software container that plays the
// host: its defaults, which property writes are reported, what a property bag keeps, and what is
// released at the end. Most tests build a Host, which brings a container and a control of its own;
// with show=false the control stays unshown, so its state is seen before any display. Persistence
// tests write a bag from one control and read it into another, so the values can only have come
// through the bag. Reports are read from the container's list of changed names, which this helper
// turns into UTF-8 so that a test can compare the whole list, order included.
std::vector<std::string> Changed(Host& h) {
  std::vector<std::string> out;
  for (const BStr& name : h.container.changed()) out.push_back(ToUtf8(name));
  return out;
}

TEST(Lifecycle, ANewInstanceHasTheDefaults) {
  Host h(/*show=*/false);
  ListView& lv = h.lv();
  ASSERT_TRUE(lv.Font());
  // SameAs compares attributes, so the control may hold a font object of its own as long as it
  // matches the ambient one.
  EXPECT_TRUE(lv.Font()->SameAs(*h.container.AmbientFont()));
  EXPECT_EQ(lv.ItemHeight(), 18);
  EXPECT_EQ(lv.MaskColor(), 0xFF00FFu);
  EXPECT_TRUE(IsTrue(lv.Enabled()));
  EXPECT_FALSE(IsTrue(lv.Sorted()));
  EXPECT_FALSE(IsTrue(lv.HideSelection()));
  EXPECT_EQ(lv.LabelEdit(), blvManual);
  EXPECT_EQ(lv.ItemIndex(), -1);
  EXPECT_EQ(lv.Count(), 0);
  EXPECT_FALSE(lv.is_shown());
  // The scroller is there before the first show, while the painter and the image store are still
  // null.
  EXPECT_NE(lv.scroller_object(), nullptr);
  EXPECT_EQ(lv.painter_object(), nullptr);
  EXPECT_EQ(lv.image_store(), nullptr);
  EXPECT_TRUE(Changed(h).empty());  // InitProperties tells the container nothing
  EXPECT_TRUE(h.container.AutoRedraw());
  EXPECT_TRUE(h.container.PictureBox("Picture1").AutoRedraw());
  // The timer is off but its interval is already set, so enabling it is all it takes to arm the
  // edit delay.
  EXPECT_FALSE(h.container.State("tmrEdit").enabled);
  EXPECT_EQ(h.container.State("tmrEdit").interval, 500);
  EXPECT_FALSE(h.container.State("Text1").visible);
}

TEST(Lifecycle, TheDesignNamesEveryChild) {
  const FormDesign& d = ListView::Design();
  std::vector<std::string> names;
  for (const ChildDesign& c : d) names.push_back(c.name);
  // Order matters as well as the names: the indexes 0, 1 and 5 below mean Picture1, Text1 and
  // tmrEdit.
  EXPECT_EQ(names, (std::vector<std::string>{"Picture1", "Text1", "HScroll1", "VScroll1",
                                             "Command1", "tmrEdit"}));
  EXPECT_EQ(d[0].scale_mode, kScalePixels);
  EXPECT_EQ(d[0].back_color, 0x80000005u);
  EXPECT_FALSE(d[0].border);
  EXPECT_EQ(d[1].parent, "Picture1");
  EXPECT_FALSE(d[1].visible);
  EXPECT_FALSE(d[5].enabled);
}

TEST(Lifecycle, ShowAndHideTrackVisibility) {
  Host h(/*show=*/false);
  h.Add("hidden");
  h.container.Show();
  EXPECT_TRUE(h.lv().is_shown());
  h.container.Hide();
  EXPECT_FALSE(h.lv().is_shown());
  h.Add("while hidden");
  // Neither the row added before the show nor the one added after the hide has become current.
  EXPECT_EQ(h.lv().ItemIndex(), -1);
}

// Which writes tell the container, and what each stores.
TEST(Properties, OnlyItemHeightFontAndEnabledReportAChange) {
  Host h;
  h.lv().LetHideSelection(kTrue);
  h.lv().LetLabelEdit(12345);  // any value is kept
  h.lv().LetMaskColor(0x80000005);
  h.lv().LetSorted(kTrue);
  // Checked before the other writes, so that an empty list proves these four silent.
  EXPECT_TRUE(Changed(h).empty());
  EXPECT_TRUE(IsTrue(h.lv().HideSelection()));
  EXPECT_EQ(h.lv().LabelEdit(), 12345);
  EXPECT_EQ(h.lv().MaskColor(), 0x80000005u);

  Integer height = -4;  // no range check
  h.lv().LetItemHeight(height);
  EXPECT_EQ(h.lv().ItemHeight(), -4);
  auto font = std::make_shared<Font>(u"Liberation Serif", 12.0);
  h.lv().SetFont(font);
  EXPECT_EQ(h.lv().Font(), font);  // the object itself, not a copy
  // The control is enabled already, so this shows that writing the same value is reported too.
  h.lv().LetEnabled(kTrue);
  EXPECT_EQ(Changed(h), (std::vector<std::string>{"ItemHeight", "Font", "Enabled"}));
}

TEST(Properties, FontNothingIsRefusedQuietly) {
  Host h;
  FontRef before = h.lv().Font();
  h.lv().SetFont(nullptr);
  // Compared by reference: the very object held before must still be there, not an equal one.
  EXPECT_EQ(h.lv().Font(), before);
  EXPECT_TRUE(Changed(h).empty());
}

TEST(Properties, DisablingWalksTheChildrenButLeavesTheTimer) {
  Host h;
  // The design starts the timer disabled. Without arming it first, the check below could not tell
  // a timer left alone from one switched off with the other children.
  h.container.Timer("tmrEdit").SetEnabled(true);  // an armed edit delay
  h.lv().LetEnabled(kFalse);
  EXPECT_FALSE(IsTrue(h.lv().Enabled()));
  EXPECT_FALSE(h.container.Enabled());
  for (const char* child : {"Picture1", "Text1", "HScroll1", "VScroll1", "Command1"}) {
    EXPECT_FALSE(h.container.State(child).enabled) << child;
  }
  EXPECT_TRUE(h.container.State("tmrEdit").enabled);
  h.lv().LetEnabled(kTrue);
  EXPECT_TRUE(h.container.State("Command1").enabled);
}

// --- persistence -----------------------------------------------------------

TEST(Persistence, SavedPropertiesComeBackInANewInstance) {
  MemoryBag bag;
  {
    Host h;
    h.lv().LetEnabled(kFalse);
    h.lv().SetFont(std::make_shared<Font>(u"Liberation Mono", 14.0, true));
    Integer height = 25;
    h.lv().LetItemHeight(height);
    h.lv().LetMaskColor(0x00ABCDEF);
    h.lv().LetSorted(kTrue);  // not saved
    h.container.WriteProperties(bag);
  }
  // Each of the four saved properties was given a value other than its default, so each takes an
  // entry. Sorted was changed as well and adds none.
  EXPECT_EQ(bag.values.size(), 4u);
  // Built by hand rather than through Host, in this order: load the design, create the control on
  // the container, site it, initialize, and only then read the bag.
  soft::SoftContainer container(200, 100);
  container.Load(ListView::Design());
  auto lv = std::make_shared<ListView>(container);
  container.Site(lv);
  container.Initialize();
  container.ReadProperties(bag);
  EXPECT_FALSE(IsTrue(lv->Enabled()));
  EXPECT_TRUE(container.State("Picture1").enabled);  // the children are not touched
  EXPECT_EQ(lv->Font()->Name(), u"Liberation Mono");
  EXPECT_TRUE(lv->Font()->Bold());
  EXPECT_EQ(lv->ItemHeight(), 25);
  EXPECT_EQ(lv->MaskColor(), 0x00ABCDEFu);
  EXPECT_FALSE(IsTrue(lv->Sorted()));
  container.Terminate();
}

TEST(Persistence, TheFourPropertiesRoundTripThroughABagFile) {
  // mkdtemp replaces the X's in place, so this has to be a writable array. Afterwards it holds the
  // directory's name, used for the path and for rmdir.
  char pattern[] = "/tmp/bxlist-bag-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/form.bag";
  {
    Host h;
    h.lv().LetEnabled(kFalse);
    h.lv().SetFont(std::make_shared<Font>(u"Liberation Serif", 9.75, false, true));
    // Zero differs from the default of 18, so it must be written and come back as 0, not be taken
    // for a missing entry.
    Integer height = 0;
    h.lv().LetItemHeight(height);
    h.lv().LetMaskColor(0x80000008);
    soft::PropertyBagFile bag;
    h.container.WriteProperties(bag);
    bag.Save(path);
  }
  soft::PropertyBagFile bag = soft::PropertyBagFile::Load(path);
  Host h(/*show=*/false);
  h.container.ReadProperties(bag);
  EXPECT_FALSE(IsTrue(h.lv().Enabled()));
  EXPECT_EQ(h.lv().Font()->Name(), u"Liberation Serif");
  EXPECT_TRUE(h.lv().Font()->Italic());
  EXPECT_DOUBLE_EQ(h.lv().Font()->Size(), 9.75);
  EXPECT_EQ(h.lv().ItemHeight(), 0);
  EXPECT_EQ(h.lv().MaskColor(), 0x80000008u);
  // rmdir removes only an empty directory, so the file has to go first.
  std::remove(path.c_str());
  rmdir(pattern);
}

TEST(Persistence, DefaultsMayBeLeftOutAndStillComeBack) {
  MemoryBag bag;
  {
    Host h;
    h.container.WriteProperties(bag);
  }
  // Values equal to their defaults are not written. Reading must therefore supply the same
  // defaults that writing compares with, or an unchanged control would come back different.
  EXPECT_TRUE(bag.values.empty());
  Host h(/*show=*/false);
  h.container.ReadProperties(bag);
  EXPECT_TRUE(IsTrue(h.lv().Enabled()));
  EXPECT_EQ(h.lv().ItemHeight(), 18);
  EXPECT_EQ(h.lv().MaskColor(), 0xFF00FFu);
  EXPECT_TRUE(h.lv().Font()->SameAs(*h.container.AmbientFont()));
}

TEST(Persistence, AValueThatCannotBeConvertedStopsTheReadingThere) {
  MemoryBag bag;
  bag.values[u"Font"] = Variant(ObjectRef(std::make_shared<Font>(u"Liberation Serif", 20.0)));
  // Text that is no number cannot become an Integer. The failure ends the reading at this key but
  // does not reach the caller of ReadProperties.
  bag.values[u"ItemHeight"] = Variant(BStr(u"tall"));
  bag.values[u"Maskcolor"] = Variant(Long{0x123456});
  Host h(/*show=*/false);
  h.container.ReadProperties(bag);
  EXPECT_EQ(h.lv().Font()->Name(), u"Liberation Serif");  // read before the fault
  EXPECT_EQ(h.lv().ItemHeight(), 18);
  EXPECT_EQ(h.lv().MaskColor(), 0xFF00FFu);  // after it: never read
}

TEST(Persistence, AFontKeyHoldingNoFontLeavesTheCanvasFont) {
  MemoryBag bag;
  // Text where a font is expected stops the reading here, so ItemHeight keeps 18 although the bag
  // holds a usable 30.
  bag.values[u"Font"] = Variant(BStr(u"Arial"));
  bag.values[u"ItemHeight"] = Variant(Integer{30});
  Host h(/*show=*/false);
  FontRef before = h.lv().Font();
  h.container.ReadProperties(bag);
  EXPECT_EQ(h.lv().Font(), before);
  EXPECT_EQ(h.lv().ItemHeight(), 18);
}

// A saved Font of Nothing is a font reference all the same: the Font set
// refuses it on its own, and the reading goes on with the later keys.
TEST(Persistence, ANothingFontIsRefusedAndTheLaterKeysAreStillRead) {
  MemoryBag bag;
  bag.values[u"Font"] = Variant(ObjectRef());
  bag.values[u"ItemHeight"] = Variant(Integer{30});
  bag.values[u"Maskcolor"] = Variant(Long{0x123456});
  Host h(/*show=*/false);
  FontRef before = h.lv().Font();
  h.container.ReadProperties(bag);
  EXPECT_EQ(h.lv().Font(), before);
  EXPECT_EQ(h.lv().ItemHeight(), 30);
  EXPECT_EQ(h.lv().MaskColor(), 0x123456u);
}

TEST(Lifecycle, TerminateReleasesTheScrollerThePainterAndTheRows) {
  Host h;
  h.Add("a");
  h.Add("b");
  // Called directly while the host lives on, so that the released state can still be inspected.
  h.lv().UserControl_Terminate();
  EXPECT_EQ(h.lv().scroller_object(), nullptr);
  EXPECT_EQ(h.lv().painter_object(), nullptr);
  EXPECT_EQ(h.lv().Count(), 0);
  // Capacity is checked besides Count: the rows' storage is given back, not just emptied.
  EXPECT_EQ(h.lv().rows().capacity(), 0u);
  // A host that calls in after the end is served without a fault.
  h.Add("late");
  // Index 5 names no row when only one is there; the call passes and that row stays.
  h.lv().Delete(5);
  EXPECT_EQ(h.lv().Count(), 1);
}

// --- events ----------------------------------------------------------------

TEST(Events, ItemClickPassesTheCurrentIndexItself) {
  Host h;
  for (const char* t : {"a", "b", "c"}) h.Add(t);
  h.Select(0);
  h.handlers[kEvItemClick] = [](std::span<Variant> args) {
    ASSERT_EQ(args.size(), 1u);
    ASSERT_TRUE(args[0].is_ref());
    // The argument refers to the control's own index, so writing 2 through it moves ItemIndex from
    // 1 to 2. An argument passed by value would leave it at 1.
    args[0].AssignThroughRef(Variant(Integer{2}));
  };
  h.container.FocusEnter();
  h.container.Key(40, 0);  // Down: row 1 becomes current, then the host moves it on
  EXPECT_EQ(h.lv().ItemIndex(), 2);
}

}  // namespace
}  // namespace bx::testing
