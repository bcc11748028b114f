// The members a control reaches by name on its children: which names each
// kind answers, how wrong calls are refused, and that a put goes through the
// child's own setter (its checks and its events).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host/child_members.h"
#include "platform/soft/soft_controls.h"

namespace bx {
namespace {

// Calls four soft controls through GetIDsOfNames and Invoke, then reads the controls' own getters
// to see what each call really did. The fixture owns the site and the controls, and its Call
// helper forwards to Invoke. The site ignores notifications, reports no focus and holds the clock
// at 0, so outcomes depend on the calls alone. gtest builds a new fixture for each test, so a
// value put in one test does not reach the next.
class QuietSite final : public soft::ChildSite {
 public:
  void RequestFocus(IControl&) override {}
  void LostUsability(IControl&) override {}
  bool HasFocus(const IControl&) const override { return false; }
  void Changed() override {}
  long long Now() const override { return 0; }
  void TimerScheduleChanged() override {}
};

// The height of 16 is what the Move test later expects to find unchanged. Left and top are not set
// here, and the tests rely on them being 0.
ChildDesign Design(const char* name, ControlKind kind) {
  ChildDesign d;
  d.name = name;
  d.kind = kind;
  d.width = 40;
  d.height = 16;
  return d;
}

class ChildMembers : public ::testing::Test {
 protected:
  // Declared before the controls because members are constructed in declaration order and each
  // control takes the site in its constructor.
  QuietSite site;
  soft::SoftTextBox text{site, Design("Text1", ControlKind::TextBox)};
  soft::SoftScrollBar bar{site, Design("VScroll1", ControlKind::VScrollBar)};
  soft::SoftTimer timer{site, Design("tmrEdit", ControlKind::Timer)};
  soft::SoftCommandButton corner{site, Design("Command1", ControlKind::CommandButton)};

  // Taking args by value lets a test pass a braced list or an entry of a const table, while Invoke
  // gets a vector that is not const.
  HResult Call(IControl& child, DispId id, std::uint16_t kind, std::vector<Variant> args,
               Variant* result = nullptr, ExcepInfo* excep = nullptr) {
    return child.Invoke(id, kind, args, result, excep);
  }
};

TEST_F(ChildMembers, EachKindAnswersItsOwnNamesAndTheCommonOnes) {
  struct Case {
    IControl* child;
    const char16_t* name;
    HResult hr;
    DispId id;
  };
  // Matching ignores case. Kinds share ids: kMemDefault is Text on the text box and Value on the
  // scroll bar, so an id has a meaning only together with its control.
  const Case cases[] = {
      {&text, u"text", S_OK_, kMemDefault},
      {&text, u"SELSTART", S_OK_, kMemSelStart},
      {&text, u"Move", S_OK_, kMemMove},
      {&text, u"Value", kDispEUnknownName, kDispIdUnknown},
      {&text, u"Interval", kDispEUnknownName, kDispIdUnknown},
      {&bar, u"value", S_OK_, kMemDefault},
      {&bar, u"LargeChange", S_OK_, kMemLargeChange},
      {&bar, u"Text", kDispEUnknownName, kDispIdUnknown},
      {&timer, u"interval", S_OK_, kMemInterval},
      {&timer, u"Name", S_OK_, kMemName},
      {&timer, u"Visible", kDispEUnknownName, kDispIdUnknown},
      {&timer, u"Move", kDispEUnknownName, kDispIdUnknown},
      {&corner, u"height", S_OK_, kMemHeight},
      {&corner, u"SetFocus", kDispEUnknownName, kDispIdUnknown},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a failed lookup passes only if it writes
    // kDispIdUnknown itself.
    DispId id = 12345;
    EXPECT_EQ(c.child->GetIDsOfNames(c.name, id), c.hr)
        << c.child->Name() << "." << ToUtf8(c.name);
    EXPECT_EQ(id, c.id) << c.child->Name() << "." << ToUtf8(c.name);
  }
}

TEST_F(ChildMembers, WrongCallsAreRefusedWithoutChangingTheChild) {
  struct Case {
    const char* what;
    IControl* child;
    DispId id;
    std::uint16_t kind;
    std::vector<Variant> args;
    HResult hr;
  };
  // A Missing argument still counts as one: a put with a single Missing is refused as not
  // optional, while two values fail on the count. Name has an id, yet a put to it is answered as
  // member not found.
  const Case cases[] = {
      {"a put without its value", &bar, kMemDefault, kInvokePropertyPut, {Variant::Missing()},
       kDispEParamNotOptional},
      {"a put of two values", &bar, kMemMin, kInvokePropertyPut,
       {Variant(Integer(1)), Variant(Integer(2))}, kDispEBadParamCount},
      {"a get with an argument", &text, kMemSelStart, kInvokePropertyGet,
       {Variant(Integer(1))}, kDispEBadParamCount},
      {"a put of the name", &corner, kMemName, kInvokePropertyPut, {Variant(ToBStr("x"))},
       kDispEMemberNotFound},
      {"Move without arguments", &corner, kMemMove, kInvokeMethod, {}, kDispEBadParamCount},
      {"Move without its left", &corner, kMemMove, kInvokeMethod,
       {Variant::Missing(), Variant(Integer(3))}, kDispEParamNotOptional},
      {"another kind's member", &text, kMemInterval, kInvokePropertyGet, {},
       kDispEMemberNotFound},
      {"a visible child's member on a timer", &timer, kMemVisible, kInvokePropertyGet, {},
       kDispEMemberNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(*c.child, c.id, c.kind, c.args), c.hr) << c.what;
  EXPECT_EQ(bar.Value(), 0);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(corner.Left(), 0);
}

TEST_F(ChildMembers, ARefusedValueIsAnExceptionNamingTheChild) {
  ExcepInfo excep;
  // -1 lies below the bar's Min of 0. Invoke returns the general kDispEException, and the error
  // number 380 travels in ExcepInfo.
  EXPECT_EQ(Call(bar, kMemDefault, kInvokePropertyPut, {Variant(Integer(-1))}, nullptr, &excep),
            kDispEException);
  EXPECT_EQ(excep.number, 380);
  EXPECT_EQ(excep.source, "VScroll1");
  // The call used kMemDefault, yet the description must give the member's name, Value.
  EXPECT_NE(excep.description.find("VScroll1.Value"), std::string::npos);
  EXPECT_EQ(bar.Value(), 0);

  ExcepInfo timer_excep;
  EXPECT_EQ(Call(timer, kMemInterval, kInvokePropertyPut, {Variant(Long(70000))}, nullptr,
                 &timer_excep),
            kDispEException);
  EXPECT_EQ(timer_excep.number, 380);
  EXPECT_EQ(timer.Interval(), 0);
}

TEST_F(ChildMembers, APutGoesThroughTheChildsSetter) {
  int changes = 0;
  bar.Change.Connect([&] { ++changes; });
  ASSERT_EQ(Call(bar, kMemDefault, kInvokePropertyPut, {Variant(Integer(7))}), S_OK_);
  ASSERT_EQ(Call(bar, kMemDefault, kInvokePropertyPut, {Variant(Integer(7))}), S_OK_);
  EXPECT_EQ(changes, 1);  // only a real change raises Change

  // Lowering Max below the value moves the value, as the setter does.
  ASSERT_EQ(Call(bar, kMemMax, kInvokePropertyPut, {Variant(Integer(5))}), S_OK_);
  Variant value;
  ASSERT_EQ(Call(bar, kMemDefault, kInvokePropertyGet, {}, &value), S_OK_);
  // Max dropped to 5 while the value was 7, so the value follows to 5, and that move is the second
  // Change.
  EXPECT_EQ(ToInteger(value), 5);
  EXPECT_EQ(changes, 2);

  // Move keeps what it is not given.
  ASSERT_EQ(Call(corner, kMemMove, kInvokeMethod,
                 {Variant(Integer(3)), Variant::Missing(), Variant(Integer(20))}),
            S_OK_);
  // Top was passed as Missing and the height was left off the end of the list; both ways keep the
  // old value.
  EXPECT_EQ(corner.Left(), 3);
  EXPECT_EQ(corner.Top(), 0);
  EXPECT_EQ(corner.Width(), 20);
  EXPECT_EQ(corner.Height(), 16);

  ASSERT_EQ(Call(text, kMemDefault, kInvokePropertyPut, {Variant(ToBStr("abc"))}), S_OK_);
  ASSERT_EQ(Call(text, kMemSelStart, kInvokePropertyPut, {Variant(Long(9))}), S_OK_);
  EXPECT_EQ(text.SelStart(), 3);  // past the end: at the end
}

}  // namespace
}  // namespace bx
