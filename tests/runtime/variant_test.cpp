/*
 * Checks how Variant values convert to text, numbers, truth values and objects, how by-reference
 * variants read and write a caller's variable, and how members are set by name on an object.
 * Expected failures are run inside ErrorOf, which yields the number of the error raised, so each
 * refusal is pinned to a specific number. Two small dispatch objects stand in for real ones: one
 * answers only its default member, the other counts name look-ups so that the caching in
 * BoundMember can be observed. The last test covers UTF-8 conversion and caseless comparison.
 */
#include "platform/runtime/variant.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/runtime/errors.h"
#include "tests/support/error_of.h"

namespace bx {
namespace {

using testing_support::ErrorOf;

// An object whose default member answers a fixed value.
class Valued : public IDispatchObject {
 public:
  // With has_default false, Invoke refuses even kDispIdValue, which ToText reports as error 438.
  explicit Valued(Variant v, bool has_default = true) : v_(std::move(v)), has_(has_default) {}
  HResult GetIDsOfNames(BStrView, DispId& id) override {
    id = kDispIdUnknown;
    return kDispEUnknownName;
  }
  HResult Invoke(DispId id, std::uint16_t, std::span<Variant>, Variant* result,
                 ExcepInfo*) override {
    // The result is written only after this check, so a refused call leaves it untouched. The
    // caller must pass a non-null result when asking for the default member.
    if (id != kDispIdValue || !has_) return kDispEMemberNotFound;
    *result = v_;
    return 0;
  }
  std::u16string TypeName() const override { return u"Valued"; }

 private:
  Variant v_;
  bool has_;
};

TEST(Variant, TextConversions) {
  EXPECT_EQ(ToText(Variant()), u"");
  EXPECT_EQ(ToText(Variant(Integer{-3})), u"-3");
  EXPECT_EQ(ToText(Variant(Long{70000})), u"70000");
  EXPECT_EQ(ToText(Variant(Single{1.5f})), u"1.5");
  // 0.1f widened to a double is about 0.100000001490116, so a Single has to be formatted at its
  // own precision to give 0.1.
  EXPECT_EQ(ToText(Variant(Single{0.1f})), u"0.1");
  // The sum is 0.30000000000000004 as a double; the text form rounds that last digit away.
  EXPECT_EQ(ToText(Variant(Double{0.1 + 0.2})), u"0.3");
  EXPECT_EQ(ToText(Variant::FromBool(true)), u"True");
  EXPECT_EQ(ToText(Variant(ObjectRef(std::make_shared<Valued>(Variant(u"pic"))))), u"pic");
  // The standard failures: no text form for a null, an array, an object without a default.
  EXPECT_EQ(ErrorOf([] { ToText(Variant::NullValue()); }), 94);
  EXPECT_EQ(ErrorOf([] { ToText(Variant(std::make_shared<std::vector<Variant>>())); }), 13);
  EXPECT_EQ(ErrorOf([] {
              ToText(Variant(ObjectRef(std::make_shared<Valued>(Variant(), false))));
            }),
            438);
  // An empty object reference gives 91, distinct from the 438 of an object that exists but has no
  // default member.
  EXPECT_EQ(ErrorOf([] { ToText(Variant(ObjectRef())); }), 91);
}

TEST(Variant, NumberConversions) {
  EXPECT_EQ(ToInteger(Variant(u"3")), 3);
  // The surrounding spaces are ignored, and a tie rounds to the even neighbour: 2.5 gives 2, while
  // 3.5 below gives 4.
  EXPECT_EQ(ToInteger(Variant(u" 2.5 ")), 2);
  // Four hex digits are read as a 16-bit pattern, so FFFF is -1 and not 65535.
  EXPECT_EQ(ToInteger(Variant(u"&HFFFF")), -1);
  EXPECT_EQ(ToLong(Variant(u"&HFF00FF&")), 0xFF00FF);
  EXPECT_EQ(ToInteger(Variant(Double{3.5})), 4);
  EXPECT_EQ(ToInteger(Variant::FromBool(true)), -1);
  EXPECT_EQ(ErrorOf([] { ToInteger(Variant(u"abc")); }), 13);
  EXPECT_EQ(ErrorOf([] { ToInteger(Variant(u"")); }), 13);
  // 40000 is past 32767, the largest Integer, so this is an overflow (6) and not a type mismatch
  // (13).
  EXPECT_EQ(ErrorOf([] { ToInteger(Variant(Long{40000})); }), 6);
  EXPECT_EQ(ErrorOf([] { ToInteger(Variant::NullValue()); }), 94);
  EXPECT_EQ(ToBool(Variant(u"False")), kFalse);
  EXPECT_EQ(ToBool(Variant(Integer{2})), kTrue);
  EXPECT_EQ(ErrorOf([] { ToObject(Variant(Integer{1})); }), 424);
}

TEST(Variant, ByReferenceFormsReadAndWriteTheCallersStorage) {
  Integer index = 4;
  Boolean cancel = kFalse;
  BStr text = u"old";
  // These variants hold pointers to the three locals, which must therefore outlive them.
  Variant ri(Variant::RefI2{&index}), rb(Variant::RefBool{&cancel}), rs(Variant::RefBStr{&text});
  EXPECT_EQ(ri.type(), kVtByRef | kVtI2);
  EXPECT_EQ(ToInteger(ri), 4);
  // The value is converted to the type of the storage, not the other way round: the text 7 becomes
  // an Integer here, and the Integer 12 becomes text below.
  ri.AssignThroughRef(Variant(u"7"));
  rb.AssignThroughRef(Variant::FromBool(true));
  rs.AssignThroughRef(Variant(Integer{12}));
  EXPECT_EQ(index, 7);
  EXPECT_EQ(cancel, kTrue);
  EXPECT_EQ(text, u"12");
  EXPECT_EQ(ErrorOf([&] { ri.AssignThroughRef(Variant(Long{99999})); }), 6);
  EXPECT_EQ(index, 7);  // a failed store leaves the storage alone
  // A variant that is not by reference has no storage to write through, hence 13.
  EXPECT_EQ(ErrorOf([] { Variant(Integer{1}).AssignThroughRef(Variant()); }), 13);
}

TEST(Variant, DescribeForLogs) {
  EXPECT_EQ(Describe(Variant(Single{30.0f})), "30");
  EXPECT_EQ(Describe(Variant(Single{30.5f})), "30.5");
  EXPECT_EQ(Describe(Variant::FromBool(true)), "-1");
  // Text is wrapped in quotes and each inner quote is doubled.
  EXPECT_EQ(Describe(Variant(u"new \"text\"")), "\"new \"\"text\"\"\"");
  EXPECT_TRUE(Variant::Missing().is_missing());
}

// Whether a value is an omitted argument, and its truth, are the same held
// directly or through a reference (of any depth).
TEST(Variant, MissingAndTruthThroughReferences) {
  Variant missing = Variant::Missing();
  // An error value counts as an omitted argument only with the particular code that Missing uses;
  // 5 is an ordinary error.
  Variant notMissing(Variant::ErrorValue{5});
  Variant toMissing(Variant::RefVariant{&missing});
  EXPECT_TRUE(Variant(Variant::RefVariant{&missing}).is_missing());
  EXPECT_TRUE(Variant(Variant::RefVariant{&toMissing}).is_missing());
  EXPECT_FALSE(notMissing.is_missing());
  EXPECT_FALSE(Variant(Variant::RefVariant{&notMissing}).is_missing());
  EXPECT_FALSE(Variant().is_missing());
  Boolean flag = kTrue;
  EXPECT_EQ(ToBool(Variant(Variant::RefBool{&flag})), kTrue);
  flag = kFalse;
  EXPECT_EQ(ToBool(Variant(Variant::RefBool{&flag})), kFalse);
  EXPECT_EQ(ToBool(Variant::FromBool(true)), kTrue);
  EXPECT_EQ(ToBool(Variant(Integer{2})), kTrue);
  EXPECT_EQ(ErrorOf([] { ToBool(Variant(u"maybe")); }), 13);
}

// An object with one member, "Level", that counts the name look-ups.
class Counted : public IDispatchObject {
 public:
  explicit Counted(DispId id) : id_(id) {}
  HResult GetIDsOfNames(BStrView name, DispId& id) override {
    // Counted before the name is checked, so failed look-ups show up in the total too.
    ++lookups;
    if (!known || !EqualsNoCase(name, u"Level")) {
      id = kDispIdUnknown;
      return kDispEUnknownName;
    }
    id = id_;
    return 0;
  }
  HResult Invoke(DispId id, std::uint16_t kind, std::span<Variant> args, Variant*,
                 ExcepInfo*) override {
    if (id != id_) return kDispEMemberNotFound;
    // For a property put, the new value arrives as args[0].
    if (kind == kInvokePropertyPut) level = ToLong(args[0]);
    return 0;
  }
  std::u16string TypeName() const override { return u"Counted"; }

  bool known = true;
  int lookups = 0;
  Long level = 0;

 private:
  DispId id_;
};

// A bound member looks its name up once per object, again on another
// object, and after a look-up that failed; failures raise as LetByName does.
TEST(BoundMember, LooksTheNameUpOncePerObject) {
  Counted a(7), b(9);
  BoundMember level(u"level");
  level.Let(a, Variant(Long{1}));
  level.Let(a, Variant(Long{2}));
  EXPECT_EQ(a.level, 2);
  EXPECT_EQ(a.lookups, 1);
  // Reusing the id 7 cached from the first object would fail here, since this one accepts only 9.
  level.Let(b, Variant(Long{3}));  // another object, with another id
  EXPECT_EQ(b.level, 3);
  EXPECT_EQ(b.lookups, 1);

  Counted late(4);
  late.known = false;
  BoundMember lateLevel(u"Level");
  EXPECT_EQ(ErrorOf([&] { lateLevel.Let(late, Variant(Long{5})); }), 438);
  EXPECT_EQ(ErrorOf([&] { LetByName(late, u"Level", Variant(Long{5})); }), 438);
  late.known = true;
  lateLevel.Let(late, Variant(Long{6}));
  EXPECT_EQ(late.level, 6);
  // One look-up each for the failed Let, the LetByName and the Let that succeeded; a failure is
  // not cached.
  EXPECT_EQ(late.lookups, 3);
}

TEST(Strings, Utf16RoundTripAndCaseFolding) {
  BStr s = u"a\0b\U0001F600\u00C9";
  s[1] = 0;
  EXPECT_EQ(ToBStr(ToUtf8(s)), s);
  BStr lone = u"x";
  lone.push_back(0xD800);
  // A surrogate without its partner has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(ToUtf8(lone), "x\xEF\xBF\xBD");
  EXPECT_TRUE(EqualsNoCase(u"ItemHeight", u"ITEMHEIGHT"));
  EXPECT_TRUE(EqualsNoCase(u"\u00C9t\u00E9", u"\u00E9T\u00C9"));
  EXPECT_FALSE(EqualsNoCase(u"Text", u"Texts"));
}

}  // namespace
}  // namespace bx
