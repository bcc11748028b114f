// The automation interface as a late-binding host sees it: names, dispatch
// ids, argument conversion, defaults, refusals and by-reference arguments;
// and the type library source and interface reference written from the
// same table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/automation.h"
#include "control/automation_table.h"
#include "control_fixture.h"
#include "platform/soft/picture_objects.h"

namespace bx::testing {
namespace {

// Drives the control as a late-binding host would: a name is resolved to a dispatch id, the id is
// invoked with Variants, and the result code, the values read back or the control's own C++ state
// are compared. The hand-written member list below is the yardstick: the interface table, the name
// lookup and the generated IDL are each checked against it, so changing a member means changing
// both the table and this list. Tests on the fixture start with a fresh host and control. The last
// tests compare text written from the type library description with files in the source tree.
struct Expected {
  const char* name;
  DispId id;
  const char* kind;  // r = read, l = let, s = set, m = method
};

// The interface as hosts know it, in interface order.
const Expected kMembers[] = {
    {"Sorted", 0x6803000E, "rl"},       {"HideSelection", 0x6803000D, "rl"},
    {"LabelEdit", 0x6803000C, "rl"},    {"Count", 0x6803000B, "r"},
    {"ImageKey", 0x6803000A, "rl"},     {"Text", 0x68030009, "rl"},
    {"ItemTag", 0x68030008, "rl"},      {"ItemSubTag", 0x68030007, "rl"},
    {"Selected", 0x68030006, "rl"},     {"ItemHeight", 0x68030005, "rl"},
    {"ItemIndex", 0x68030004, "r"},     {"MaskColor", 0x68030003, "rl"},
    {"Font", 0x68030002, "rs"},         {"Enabled", 0x68030001, "rl"},
    {"StartLabelEdit", 0x6003000F, "m"}, {"EndLabelEdit", 0x60030010, "m"},
    {"Delete", 0x60030011, "m"},        {"Add", 0x60030012, "m"},
    {"AddImage", 0x60030013, "m"},      {"ChangeImages", 0x60030014, "m"},
};

class Automation : public ::testing::Test {
 protected:
  // A failed lookup is returned at once and nothing is invoked, so an unknown name shows up as the
  // lookup's own code. The arguments are taken by value, but a by-reference Variant among them
  // still points at the caller's storage, which is how write-backs get out.
  HResult Call(const char16_t* name, std::uint16_t kind, std::vector<Variant> args,
               Variant* result = nullptr) {
    DispId id = kDispIdUnknown;
    HResult hr = obj->GetIDsOfNames(name, id);
    if (!Succeeded(hr)) return hr;
    return obj->Invoke(id, kind, args, result, nullptr);
  }
  // A failed read is recorded with the member's name and the test goes on with whatever the
  // Variant holds. The fatal ASSERT macros cannot be used here because the function returns a
  // value.
  Variant Get(const char16_t* name, std::vector<Variant> args = {}) {
    Variant r;
    EXPECT_EQ(Call(name, kInvokePropertyGet, std::move(args), &r), S_OK_) << ToUtf8(name);
    return r;
  }
  // An indexed property takes its index first and the new value last: {0, "A"} writes "A" to row
  // 0. The code is returned rather than checked, so that refusals can be tested through it too.
  HResult Let(const char16_t* name, std::vector<Variant> args) {
    return Call(name, kInvokePropertyPut, std::move(args));
  }
  HResult Method(const char16_t* name, std::vector<Variant> args = {}) {
    return Call(name, kInvokeMethod, std::move(args));
  }

  // The host must be declared before the object: members are initialised in this order and the
  // next initialiser already uses it. Destruction runs the other way, so the reference is released
  // before the host goes.
  Host h;
  ObjectRef obj = h.lv().Automation();
};

TEST_F(Automation, TheTableHoldsTheMembersInInterfaceOrder) {
  const InterfaceDesc& itf = ListViewInterface();
  // This has to be fatal: the loop indexes the expected list by the table's position and would
  // read past its end if the table were longer.
  ASSERT_EQ(itf.members.size(), std::size(kMembers));
  for (size_t i = 0; i < itf.members.size(); ++i) {
    const MemberDesc& m = itf.members[i];
    const Expected& e = kMembers[i];
    EXPECT_EQ(m.name, e.name);
    EXPECT_EQ(m.id, e.id) << e.name;
    // The letters are joined in the fixed order read, let, set, so the expected strings must be
    // spelt the same way: "rl" can match, "lr" cannot.
    std::string kind = m.kind == MemberKind::Method
                           ? "m"
                           : std::string(m.get ? "r" : "") + (m.let ? "l" : "") + (m.set ? "s" : "");
    EXPECT_EQ(kind, e.kind) << e.name;
  }
  const InterfaceDesc& ev = ListViewEvents();
  const char* events[] = {"BeforeLabelEdit", "AfterLabelEdit", "CloseLabelEditor", "ItemToggle",
                          "ItemClick",       "MouseDown",      "MouseMove",        "MouseUp",
                          "KeyDown",         "DblClick"};
  ASSERT_EQ(ev.members.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(ev.members[i].name, events[i]);
    // Event ids count from 1 in table order: BeforeLabelEdit is 1 and DblClick is 10. Inserting an
    // event anywhere but at the end would renumber those after it.
    EXPECT_EQ(ev.members[i].id, static_cast<DispId>(i + 1));
    // Handlers answer by writing through their arguments, as the veto in AfterLabelEdit does
    // further down, so each event parameter has to be by reference.
    for (const ParamDesc& p : ev.members[i].params) EXPECT_TRUE(p.by_ref);
  }
  const TypeLibDesc& lib = ListViewTypeLib();
  EXPECT_EQ(lib.name, "DorvaneListView");
  EXPECT_EQ(lib.help, "Dorvane ListView Control");
  EXPECT_EQ(lib.major, 4);
  EXPECT_EQ(lib.minor, 0);
  EXPECT_EQ(lib.lcid, 0x409u);
  EXPECT_EQ(ToString(lib.clsid), "{137DE8EC-A819-4DE3-951D-D5E1FAD1FC57}");
}

TEST_F(Automation, NamesFindTheirIdsWithoutRegardToCase) {
  for (const Expected& e : kMembers) {
    std::string lower = e.name, upper = e.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    for (const std::string& name : {std::string(e.name), lower, upper}) {
      DispId id = 0;
      EXPECT_EQ(obj->GetIDsOfNames(ToBStr(name), id), S_OK_) << name;
      EXPECT_EQ(id, e.id) << name;
    }
  }
  DispId id = 0;
  EXPECT_EQ(obj->GetIDsOfNames(u"Items", id), kDispEUnknownName);
  // The id was 0 before the call, so this shows that a failed lookup overwrites it instead of
  // leaving the caller's old value.
  EXPECT_EQ(id, kDispIdUnknown);
  EXPECT_EQ(obj->TypeName(), u"ListView");
  // Compares addresses: the object hands out the one shared description, not a copy.
  EXPECT_EQ(obj->TypeInfo(), &ListViewInterface());
}

TEST_F(Automation, EveryMemberAnswersByIdAndReachesTheControl) {
  auto picture = soft::MakeBitmapPicture(2, 2, std::vector<std::uint32_t>(4, 0xFF));
  // The methods and writes first, then what they left behind.
  EXPECT_EQ(Method(u"Add", {Variant(BStr(u"b")), Variant(BStr(u"k")), Variant(BStr(u"t")),
                            Variant(BStr(u"s"))}),
            S_OK_);
  EXPECT_EQ(Method(u"Add", {Variant(BStr(u"a"))}), S_OK_);
  // The rows were added as "b", "a"; sorting reorders them at once, so from here index 0 is "a"
  // and index 1 is "b" with its tag "t". The indexed writes below depend on that.
  EXPECT_EQ(Let(u"Sorted", {Variant::Bool16(kTrue)}), S_OK_);
  EXPECT_EQ(Let(u"HideSelection", {Variant::Bool16(kTrue)}), S_OK_);
  EXPECT_EQ(Let(u"LabelEdit", {Variant(Long{0})}), S_OK_);
  // The key is accepted before an image of that name exists; the picture is only added further
  // down.
  EXPECT_EQ(Let(u"ImageKey", {Variant(Integer{0}), Variant(BStr(u"img"))}), S_OK_);
  EXPECT_EQ(Let(u"Text", {Variant(Integer{0}), Variant(BStr(u"A"))}), S_OK_);
  EXPECT_EQ(Let(u"ItemTag", {Variant(Integer{0}), Variant(BStr(u"tag"))}), S_OK_);
  EXPECT_EQ(Let(u"ItemSubTag", {Variant(Integer{0}), Variant(BStr(u"sub"))}), S_OK_);
  EXPECT_EQ(Let(u"Selected", {Variant(Integer{1}), Variant::Bool16(kTrue)}), S_OK_);
  EXPECT_EQ(Let(u"ItemHeight", {Variant(Integer{20})}), S_OK_);
  EXPECT_EQ(Let(u"MaskColor", {Variant(Long{0x112233})}), S_OK_);
  auto font = std::make_shared<Font>(u"Liberation Sans", 10.0);
  // Font has no let accessor in the table, so it is set by reference through Call; the Let helper
  // would send a plain put.
  EXPECT_EQ(Call(u"Font", kInvokePropertyPutRef, {Variant(ObjectRef(font))}), S_OK_);
  EXPECT_EQ(Method(u"AddImage", {Variant(BStr(u"img")), Variant(ObjectRef(picture))}), S_OK_);
  EXPECT_EQ(Method(u"ChangeImages", {Variant(BStr(u"img"))}), S_OK_);
  EXPECT_EQ(Method(u"StartLabelEdit"), S_OK_);
  EXPECT_EQ(Method(u"EndLabelEdit", {Variant::Bool16(kTrue)}), S_OK_);
  EXPECT_EQ(Let(u"Enabled", {Variant::Bool16(kFalse)}), S_OK_);

  EXPECT_EQ(ToBool(Get(u"Sorted")), kTrue);
  EXPECT_EQ(ToBool(Get(u"HideSelection")), kTrue);
  EXPECT_EQ(ToLong(Get(u"LabelEdit")), 0);
  EXPECT_EQ(ToInteger(Get(u"Count")), 2);
  EXPECT_EQ(ToText(Get(u"Text", {Variant(Integer{0})})), u"A");
  EXPECT_EQ(ToText(Get(u"Text", {Variant(Integer{1})})), u"b");
  EXPECT_EQ(ToText(Get(u"ImageKey", {Variant(Integer{0})})), u"img");
  EXPECT_EQ(ToText(Get(u"ItemTag", {Variant(Integer{0})})), u"tag");
  EXPECT_EQ(ToText(Get(u"ItemSubTag", {Variant(Integer{0})})), u"sub");
  EXPECT_EQ(ToText(Get(u"ItemTag", {Variant(Integer{1})})), u"t");
  EXPECT_EQ(ToBool(Get(u"Selected", {Variant(Integer{1})})), kTrue);
  EXPECT_EQ(ToInteger(Get(u"ItemHeight")), 20);
  EXPECT_EQ(ToInteger(Get(u"ItemIndex")), 1);
  EXPECT_EQ(ToLong(Get(u"MaskColor")), 0x112233);
  EXPECT_EQ(ToObject(Get(u"Font")), font);
  EXPECT_EQ(ToBool(Get(u"Enabled")), kFalse);
  ASSERT_NE(h.lv().image_store(), nullptr);
  // The image was stored as "img", so finding it as "IMG" shows that keys ignore case. The same
  // picture object must come back, not a copy.
  EXPECT_EQ(h.lv().image_store()->Item(u"IMG")->Bitmap, picture);

  EXPECT_EQ(Method(u"Delete", {Variant(Integer{0})}), S_OK_);
  EXPECT_EQ(ToInteger(Get(u"Count")), 1);
}

TEST_F(Automation, ArgumentsAreConvertedTheStandardWay) {
  EXPECT_EQ(Method(u"Add", {Variant(Integer{42})}), S_OK_);  // a number where a text is taken
  EXPECT_EQ(Let(u"ItemHeight", {Variant(BStr(u"3"))}), S_OK_);
  EXPECT_EQ(h.lv().ItemHeight(), 3);
  // Two conversions in one line: the index arrives as the text "0" and is turned into a number,
  // and the row's text is the number 42 added above, stored as "42".
  EXPECT_EQ(ToText(Get(u"Text", {Variant(BStr(u"0"))})), u"42");
  EXPECT_EQ(Let(u"Sorted", {Variant(BStr(u"True"))}), S_OK_);
  EXPECT_TRUE(IsTrue(h.lv().Sorted()));
  EXPECT_EQ(Let(u"MaskColor", {Variant(Double{255.0})}), S_OK_);
  EXPECT_EQ(h.lv().MaskColor(), 255u);
}

TEST_F(Automation, OmittedOptionalArgumentsTakeTheirDefaults) {
  ASSERT_EQ(Method(u"Add", {Variant(BStr(u"a")), Variant(BStr(u"key"))}), S_OK_);
  // The missing marker keeps the second place occupied, so "tag" lands in the third parameter and
  // the image key falls back to its empty default.
  ASSERT_EQ(Method(u"Add", {Variant(BStr(u"b")), Variant::Missing(), Variant(BStr(u"tag"))}),
            S_OK_);
  ASSERT_EQ(Method(u"Add"), S_OK_);
  ASSERT_EQ(h.lv().Count(), 3);
  EXPECT_EQ(h.lv().rows()[0].ImageKey, u"key");
  EXPECT_EQ(h.lv().rows()[0].Tag, u"");
  EXPECT_EQ(h.lv().rows()[1].ImageKey, u"");
  EXPECT_EQ(h.lv().rows()[1].Tag, u"tag");
  EXPECT_EQ(h.lv().rows()[2].Text, u"");
  // The latest row added is the current one, which is what the Delete without an index relies on.
  // The second Delete needs a row to be current still after the first.
  EXPECT_EQ(h.lv().ItemIndex(), 2);
  EXPECT_EQ(Method(u"Delete"), S_OK_);  // the current row
  EXPECT_EQ(h.lv().Count(), 2);
  EXPECT_EQ(Method(u"Delete", {Variant::Missing()}), S_OK_);
  EXPECT_EQ(h.lv().Count(), 1);
  EXPECT_EQ(Method(u"EndLabelEdit"), S_OK_);
}

// One call and the code it must be refused with. The description is printed on failure, since all
// cases run through the same check.
struct Refusal {
  const char* what;
  const char16_t* member;
  std::uint16_t kind;
  std::vector<Variant> args;
  HResult hr;
};

TEST_F(Automation, TheDispatchLayerRefusesWhatNoMemberTakes) {
  h.lv().Add(u"row");
  // An argument left out altogether and one marked missing are refused differently: reading Text
  // with no arguments is a bad parameter count, while a missing marker counts as an argument and
  // fails as not optional. 40000 is a valid number but exceeds the 16-bit maximum of 32767, hence
  // overflow and not type mismatch.
  const std::vector<Refusal> cases = {
      {"write ItemIndex", u"ItemIndex", kInvokePropertyPut, {Variant(Integer{0})},
       kDispEMemberNotFound},
      {"write Count", u"Count", kInvokePropertyPut, {Variant(Integer{5})}, kDispEMemberNotFound},
      {"call a property", u"Count", kInvokeMethod, {}, kDispEMemberNotFound},
      {"read a method", u"Add", kInvokePropertyGet, {}, kDispEMemberNotFound},
      {"let a set-only Font with a text", u"Font", kInvokePropertyPut, {Variant(BStr(u"x"))},
       kDispEMemberNotFound},
      {"unknown name", u"Clear", kInvokeMethod, {}, kDispEUnknownName},
      {"too many", u"Delete", kInvokeMethod, {Variant(Integer{0}), Variant(Integer{1})},
       kDispEBadParamCount},
      {"index missing", u"Text", kInvokePropertyGet, {}, kDispEBadParamCount},
      {"value missing", u"Sorted", kInvokePropertyPut, {}, kDispEBadParamCount},
      {"too few", u"AddImage", kInvokeMethod, {Variant(BStr(u"k"))}, kDispEBadParamCount},
      {"no number", u"Delete", kInvokeMethod, {Variant(BStr(u"first"))}, kDispETypeMismatch},
      {"null text", u"Add", kInvokeMethod, {Variant::NullValue()}, kDispETypeMismatch},
      {"no picture", u"AddImage", kInvokeMethod,
       {Variant(BStr(u"k")), Variant(ObjectRef(std::make_shared<Font>()))}, kDispETypeMismatch},
      {"past 16 bits", u"ItemHeight", kInvokePropertyPut, {Variant(Long{40000})},
       kDispEOverflow},
      {"required missing", u"AddImage", kInvokeMethod,
       {Variant::Missing(), Variant(ObjectRef())}, kDispEParamNotOptional},
      {"index omitted", u"Text", kInvokePropertyGet, {Variant::Missing()},
       kDispEParamNotOptional},
  };
  for (const Refusal& c : cases) {
    std::vector<Variant> args = c.args;
    EXPECT_EQ(Call(c.member, c.kind, args), c.hr) << c.what;
  }
  // No refused call may have had an effect: the one row is still alone, and the height is still
  // the default 18 despite the write of 40000.
  EXPECT_EQ(h.lv().Count(), 1);
  EXPECT_EQ(h.lv().ItemHeight(), 18);
  // Invoked directly, because Call starts from a name and could not produce an id that belongs to
  // no member.
  EXPECT_EQ(obj->Invoke(0x12345, kInvokeMethod, {}, nullptr, nullptr), kDispEMemberNotFound);
}

TEST_F(Automation, ByReferenceArgumentsWriteBackIntoTheCallersStorage) {
  h.lv().Add(u"old");
  // A host vetoing the commit in AfterLabelEdit sets EndLabelEdit's Cancel.
  h.handlers[kEvAfterLabelEdit] = [](std::span<Variant> args) {
    args[0].AssignThroughRef(Variant::Bool16(kTrue));
  };
  ASSERT_EQ(Method(u"StartLabelEdit"), S_OK_);
  // Starts false, so the true expected below can only have come from the handler, through the
  // event argument and EndLabelEdit's parameter back into this variable.
  Boolean cancel = kFalse;
  ASSERT_EQ(Method(u"EndLabelEdit", {Variant(Variant::RefBool{&cancel})}), S_OK_);
  EXPECT_EQ(cancel, kTrue);
  EXPECT_EQ(h.lv().rows()[0].Text, u"old");

  // A reference to a Variant is written back as well, and by-value
  // arguments are left alone.
  Variant index(BStr(u"0"));
  Variant value;
  ASSERT_EQ(Call(u"Text", kInvokePropertyGet, {Variant(Variant::RefVariant{&index})}, &value),
            S_OK_);
  EXPECT_EQ(ToText(value), u"old");
  // The write-back replaces the type along with the value: the text "0" went in and a 16-bit
  // integer is left in the caller's Variant.
  EXPECT_EQ(index.type(), kVtI2);  // the converted index came back

  BStr tag = u"by ref";
  ASSERT_EQ(Let(u"ItemTag", {Variant(Integer{0}), Variant(Variant::RefBStr{&tag})}), S_OK_);
  EXPECT_EQ(h.lv().rows()[0].Tag, u"by ref");

  // An empty object reference is a valid picture argument, unlike a Font object or a missing
  // marker: an entry is stored under the key, with no bitmap in it.
  Variant picture(ObjectRef{});
  ASSERT_EQ(Method(u"AddImage", {Variant(BStr(u"none")), Variant(Variant::RefVariant{&picture})}),
            S_OK_);
  ASSERT_NE(h.lv().image_store(), nullptr);
  EXPECT_EQ(h.lv().image_store()->Item(u"none")->Bitmap, nullptr);
}

// A host that assigns a font without Set sends a plain put. It is accepted when the value is a
// font object, while the same put with a text is refused as member not found.
TEST_F(Automation, ASetOnlyFontAlsoTakesAPlainPutOfAFont) {
  auto font = std::make_shared<Font>(u"Liberation Serif", 11.0);
  EXPECT_EQ(Let(u"Font", {Variant(ObjectRef(font))}), S_OK_);
  EXPECT_EQ(h.lv().Font(), font);
}

TEST(AutomationLifetime, ACallAfterTheControlIsGoneIsRefusedWithoutAFault) {
  // Declared outside the inner block so that this reference outlives both the control and its
  // host.
  ObjectRef obj;
  {
    Host h;
    obj = h.lv().Automation();
    EXPECT_EQ(h.lv().Automation(), obj);  // one object per control
    h.container.Terminate();
    h.control.reset();
    std::vector<Variant> args = {Variant(BStr(u"x"))};
    DispId id = 0;
    // Names still resolve with the control gone; it is the call itself that reports the
    // disconnection.
    ASSERT_EQ(obj->GetIDsOfNames(u"Add", id), S_OK_);
    EXPECT_EQ(obj->Invoke(id, kInvokeMethod, args, nullptr, nullptr), kRpcEDisconnected);
  }
  // The test must hold the last reference: a higher count would mean that something kept the
  // object alive after the host was destroyed.
  EXPECT_EQ(obj.use_count(), 1);
}

// --- the generated files ---------------------------------------------------

std::string ReadFile(const std::string& path) {
  // Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
  // cannot be opened yields an empty string and fails as a mismatch.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// BX_REGENERATE=1 rewrites the committed files from the table.
void CheckGenerated(const std::string& relative, const std::string& text) {
  const std::string path = std::string(BX_SOURCE_DIR) + "/" + relative;
  // Only the presence of the variable counts, so even BX_REGENERATE=0 rewrites the file. The
  // temporary stream is closed at the end of this statement, before the file is read back for the
  // comparison.
  if (std::getenv("BX_REGENERATE")) std::ofstream(path, std::ios::binary) << text;
  EXPECT_EQ(ReadFile(path), text) << relative
                                  << " is out of date: run test_control with BX_REGENERATE=1";
}

TEST(GeneratedFiles, TheIdlMatchesTheTable) {
  const std::string idl = WriteIdl(ListViewTypeLib());
  CheckGenerated("control/BxList.idl", idl);
  // Every member appears with its dispatch id.
  for (const Expected& e : kMembers) {
    // "0x", eight digits and the terminator take 11 of the 16 bytes. The digits are lower case to
    // match the IDL: Sorted is looked for as 0x6803000e.
    char id[16];
    std::snprintf(id, sizeof id, "0x%08x", static_cast<unsigned>(e.id));
    EXPECT_NE(idl.find(std::string("[id(") + id), std::string::npos) << e.name;
  }
  EXPECT_NE(idl.find("library DorvaneListView"), std::string::npos);
  // The out attribute is what tells callers that Cancel is written back, as the by-reference test
  // expects of EndLabelEdit.
  EXPECT_NE(idl.find("[in, out, optional, defaultvalue(0)] VARIANT_BOOL* Cancel"),
            std::string::npos);
  EXPECT_NE(idl.find("[in, optional, defaultvalue(-1)] short Index"), std::string::npos);
}

TEST(GeneratedFiles, TheInterfaceReferenceMatchesTheTable) {
  // Written from the same description as the IDL, so a change to the table can leave both files
  // out of date; one run with the variable set rewrites both.
  CheckGenerated("docs/interface.md", WriteInterfaceReference(ListViewTypeLib()));
}

}  // namespace
}  // namespace bx::testing
