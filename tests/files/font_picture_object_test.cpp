// Font and picture objects: their setters and their automation members.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/gdi/soft/soft_gdi.h"
#include "platform/host/font.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/typeinfo.h"
#include "platform/runtime/variant.h"
#include "platform/soft/picture_objects.h"
#include "tests/support/error_of.h"

namespace bx {
namespace {

using testing_support::ErrorOf;

// Tests font and picture objects both through their C++ methods and as automation objects reached
// by member name and dispatch number. Let and Get wrap one property put and one property get by
// number; tests look a number up with GetIDsOfNames and then use these two, which checks the names
// and the dispatch against each other. Let hands the result code back for the test to judge, and a
// put that fails must leave the old value in place. The picture tests add sizes in himetric, the
// ownership of bitmaps and icons, and the refusal of pixel data that does not fit the size.
HResult Let(IDispatchObject& o, DispId id, Variant value, ExcepInfo* excep = nullptr) {
  Variant args[1] = {std::move(value)};
  return o.Invoke(id, kInvokePropertyPut, args, nullptr, excep);
}

// A failed get is recorded as a test failure here and not handed back, so tests that expect a
// failure call Invoke directly.
Variant Get(IDispatchObject& o, DispId id) {
  Variant result;
  EXPECT_EQ(o.Invoke(id, kInvokePropertyGet, {}, &result, nullptr), S_OK_);
  return result;
}

TEST(FontObject, SettersRefuseValuesOutOfRangeAndKeepTheOldOne) {
  Font f(u"Liberation Sans", 9.75);
  // 2048.5 is refused while 2048 is accepted further down, which fixes the upper bound. NaN needs
  // its own case because every ordered comparison with it is false, so a check for "too small or
  // too large" alone would let it through.
  const double bad_sizes[] = {0.0, -1.0, 2048.5, std::numeric_limits<double>::infinity(),
                              std::nan("")};
  for (double size : bad_sizes) {
    EXPECT_EQ(ErrorOf([&] { f.SetSize(size); }), 380) << "size " << size;
  }
  EXPECT_EQ(f.Size(), 9.75);
  for (Integer w : {Integer{0}, Integer{-5}, Integer{1001}}) {
    EXPECT_THROW(f.SetWeight(w), RuntimeError) << w;
  }
  EXPECT_EQ(f.Weight(), 400);
  f.SetSize(2048);
  f.SetWeight(1);
  f.SetWeight(1000);
  EXPECT_EQ(f.Weight(), 1000);
}

TEST(FontObject, BoldIsAViewOfTheWeight) {
  Font f;
  f.SetWeight(599);
  EXPECT_FALSE(f.Bold());
  f.SetWeight(600);
  EXPECT_TRUE(f.Bold());
  // SetBold writes a whole weight and does not remember the one before: 600 becomes 400 here, and
  // setting Bold again gives 700, not 600.
  f.SetBold(false);
  EXPECT_EQ(f.Weight(), 400);
  f.SetBold(true);
  EXPECT_EQ(f.Weight(), 700);
}

TEST(FontObject, CloneIsIndependentAndSameAsComparesEveryAttribute) {
  auto f = std::make_shared<Font>(u"Liberation Serif", 12, true, true);
  f->SetUnderline(true);
  f->SetCharset(2);
  FontRef copy = f->Clone();
  EXPECT_TRUE(copy->SameAs(*f));
  copy->SetName(u"LIBERATION SERIF");
  EXPECT_TRUE(copy->SameAs(*f)) << "face names compare without regard to case";
  copy->SetSize(12.25);
  EXPECT_FALSE(copy->SameAs(*f));
  EXPECT_EQ(f->Size(), 12.0);

  // One change for each attribute other than size, which is covered above. Each value has to
  // differ from the one f holds, which is why f was given an underline and charset 2 before.
  struct Change {
    const char* label;
    void (*apply)(Font&);
  } changes[] = {
      {"name", [](Font& x) { x.SetName(u"Other"); }},
      {"weight", [](Font& x) { x.SetWeight(701); }},
      {"italic", [](Font& x) { x.SetItalic(false); }},
      {"underline", [](Font& x) { x.SetUnderline(false); }},
      {"strikethrough", [](Font& x) { x.SetStrikethrough(true); }},
      {"charset", [](Font& x) { x.SetCharset(0); }},
  };
  for (const Change& c : changes) {
    // A fresh clone for each case keeps one change from hiding another. The revision is read after
    // cloning, so the rise comes from the change alone.
    FontRef other = f->Clone();
    std::uint64_t before = other->revision();
    c.apply(*other);
    EXPECT_FALSE(other->SameAs(*f)) << c.label;
    EXPECT_GT(other->revision(), before) << c.label;
  }
}

TEST(FontObject, EveryMemberByNameGetAndLet) {
  auto f = std::make_shared<Font>();
  // Names come in mixed case because the lookup ignores case, and values in other types because
  // the put converts them: the text 10.5 becomes a size, and Integer 1 becomes True, which reads
  // back as -1.
  struct Case {
    const char* name;
    DispId id;
    Variant value;
    const char* shown;  // Describe() of the value read back
  } cases[] = {
      {"name", 0, Variant(u"DejaVu Sans"), "\"DejaVu Sans\""},
      {"SIZE", 2, Variant(u"10.5"), "10.5"},
      {"Bold", 3, Variant(Integer{1}), "-1"},
      {"italic", 4, Variant::FromBool(true), "-1"},
      {"Underline", 5, Variant::FromBool(true), "-1"},
      {"StrikeThrough", 6, Variant(u"True"), "-1"},
      {"Weight", 7, Variant(Long{300}), "300"},
      {"Charset", 8, Variant(2.0), "2"},
  };
  // All cases write to the same font in table order, so each value is read back before a later
  // case can alter it.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    DispId id = kDispIdUnknown;
    ASSERT_EQ(f->GetIDsOfNames(ToBStr(c.name), id), S_OK_);
    EXPECT_EQ(id, c.id);
    ASSERT_EQ(Let(*f, id, c.value), S_OK_);
    EXPECT_EQ(Describe(Get(*f, id)), c.shown);
  }
  EXPECT_FALSE(f->Bold()) << "the Weight of 300 came after Bold";
  // The default member gives a font's text form: its name.
  EXPECT_EQ(ToText(Variant(ObjectRef(f))), u"DejaVu Sans");
}

TEST(FontObject, AutomationFailuresGiveTheStandardResults) {
  Font f;
  // Any start value other than kDispIdUnknown will do; the check below then shows that a failed
  // lookup overwrites id.
  DispId id = 123;
  EXPECT_EQ(f.GetIDsOfNames(u"Colour", id), kDispEUnknownName);
  EXPECT_EQ(id, kDispIdUnknown);
  Variant result;
  EXPECT_EQ(f.Invoke(99, kInvokePropertyGet, {}, &result, nullptr), kDispEMemberNotFound);
  Variant two[2] = {Variant(Integer{1}), Variant(Integer{2})};
  // A put takes exactly one argument and a get takes none, so two for the put and one for the get
  // are both wrong counts.
  EXPECT_EQ(f.Invoke(2, kInvokePropertyPut, two, nullptr, nullptr), kDispEBadParamCount);
  EXPECT_EQ(f.Invoke(2, kInvokePropertyGet, std::span<Variant>(two, 1), &result, nullptr),
            kDispEBadParamCount);
  EXPECT_EQ(Let(f, 2, Variant(u"large")), kDispETypeMismatch);
  // 70000 does not fit a 16-bit Integer, so the conversion fails before the setter runs. The 0
  // used below converts well and is refused by the setter, which arrives as an exception with its
  // number in excep.
  EXPECT_EQ(Let(f, 7, Variant(Long{70000})), kDispEOverflow);
  EXPECT_EQ(Let(f, 2, Variant::Missing()), kDispEParamNotOptional);
  ExcepInfo excep;
  EXPECT_EQ(Let(f, 7, Variant(Integer{0}), &excep), kDispEException);
  EXPECT_EQ(excep.number, 380);
  EXPECT_EQ(Let(f, 8, Variant(Integer{256}), &excep), kDispEException);
  EXPECT_EQ(excep.number, 380);
  EXPECT_EQ(f.Weight(), 400);
  EXPECT_EQ(f.Charset(), 0);
  // Through the late-bound helpers, the failures are run-time errors.
  EXPECT_THROW(LetByName(f, u"Size", Variant(-3.0)), RuntimeError);
  // None of the puts above succeeded, so this is the size a default Font starts with.
  EXPECT_EQ(f.Size(), 8.25);
}

TEST(FontObject, TypeDescriptionMatchesTheDispatchTable) {
  Font f;
  const InterfaceDesc* desc = f.TypeInfo();
  ASSERT_NE(desc, nullptr);
  ASSERT_EQ(desc->members.size(), 8u);
  // A new member has to appear in the description and in the name lookup with the same number, and
  // the count above changes with it.
  for (const MemberDesc& m : desc->members) {
    DispId id = kDispIdUnknown;
    EXPECT_EQ(f.GetIDsOfNames(ToBStr(m.name), id), S_OK_);
    EXPECT_EQ(id, m.id) << m.name;
    EXPECT_TRUE(m.get && m.let) << m.name;
  }
}

TEST(PictureObject, MembersAreReadOnlyAndInHimetric) {
  PictureRef pic = soft::MakeBitmapPicture(32, 16, std::vector<std::uint32_t>(512, 0x123456));
  struct Case {
    const char* name;
    DispId id;
  } cases[] = {{"handle", 0}, {"HPAL", 2}, {"Type", 3}, {"width", 4}, {"Height", 5}};
  for (const Case& c : cases) {
    DispId id = kDispIdUnknown;
    ASSERT_EQ(pic->GetIDsOfNames(ToBStr(c.name), id), S_OK_) << c.name;
    EXPECT_EQ(id, c.id);
    // A read-only member answers a put with the same code as an unknown number does, so the result
    // alone does not tell the two apart.
    EXPECT_EQ(Let(*pic, id, Variant(Long{1})), kDispEMemberNotFound) << c.name;
  }
  EXPECT_EQ(ToLong(Get(*pic, 0)), static_cast<Long>(pic->Handle()));
  EXPECT_NE(pic->Handle(), 0u);
  EXPECT_EQ(ToLong(Get(*pic, 2)), 0);
  Variant type = Get(*pic, 3);
  EXPECT_EQ(type.type(), kVtI2);
  EXPECT_EQ(ToInteger(type), 1);
  EXPECT_EQ(ToLong(Get(*pic, 4)), 847);  // 32 px at 96 dpi: 8.4666 mm
  // 16 px at 96 dpi are 4.2333 mm, or 423 hundredths.
  EXPECT_EQ(ToLong(Get(*pic, 5)), 423);
  EXPECT_EQ(ToLong(Variant(ObjectRef(pic))), static_cast<Long>(pic->Handle()))
      << "Handle is the default member";
  DispId id;
  EXPECT_EQ(pic->GetIDsOfNames(u"Render", id), kDispEUnknownName);
  Variant result;
  // No name in the table has number 1; the numbers run 0, then 2 to 5.
  EXPECT_EQ(pic->Invoke(1, kInvokePropertyGet, {}, &result, nullptr), kDispEMemberNotFound);
  ASSERT_NE(pic->TypeInfo(), nullptr);
  EXPECT_EQ(pic->TypeInfo()->members.size(), 5u);
}

TEST(PictureObject, EachTypeAndWhatItOwns) {
  // Taken before any picture is made. Each picture goes at the end of its round of the loop, so
  // the count must then be back at this value.
  std::size_t live = gdi::LiveObjectCount();
  struct Case {
    Integer type;
    bool has_handle;
    Long width;
  } cases[] = {{0, false, 0}, {1, true, 423}, {2, false, 423}, {3, true, 423}, {4, false, 423}};
  for (const Case& c : cases) {
    PictureRef pic = soft::MakePictureOfType(c.type);
    EXPECT_EQ(pic->Type(), c.type);
    EXPECT_EQ(pic->Handle() != 0, c.has_handle) << c.type;
    EXPECT_EQ(pic->Width(), c.width) << c.type;
  }
  EXPECT_EQ(gdi::LiveObjectCount(), live) << "pictures free their bitmaps and icons";
  EXPECT_THROW(soft::MakePictureOfType(5), RuntimeError);
}

TEST(PictureObject, IconFromPixelsClearsTransparentColour) {
  std::vector<std::uint32_t> pixels = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
  // Pixels 0 and 3 are transparent. Such a pixel turns black in the colour bitmap and white in the
  // mask, while an opaque one keeps its colour over a black mask.
  std::vector<bool> transparent = {true, false, false, true};
  PictureRef icon = soft::MakeIconPicture(2, 2, pixels, transparent);
  ASSERT_EQ(icon->Type(), kPicTypeIcon);
  gdi::ICONINFO info;
  ASSERT_TRUE(gdi::GetIconInfo(icon->Handle(), &info));
  gdi::PixelView color = gdi::LockBitmap(info.hbmColor);
  gdi::PixelView mask = gdi::LockBitmap(info.hbmMask);
  ASSERT_EQ(color.width, 2);
  EXPECT_EQ(color.pixels[0] & 0xFFFFFF, 0u);
  EXPECT_EQ(color.pixels[1] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(mask.pixels[0] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(mask.pixels[1] & 0xFFFFFF, 0u);
  // The bitmaps filled in by GetIconInfo belong to the caller, who has to delete both.
  gdi::DeleteObject(info.hbmColor);
  gdi::DeleteObject(info.hbmMask);
}

TEST(PictureObject, SizesAndCountsAreChecked) {
  EXPECT_THROW(soft::MakeBitmapPicture(2, 2, {1, 2, 3}), RuntimeError);
  EXPECT_THROW(soft::MakeBitmapPicture(-1, 2, {}), RuntimeError);
  // A height of 0 calls for no pixels, so the empty list is right and only the side can be
  // refused.
  EXPECT_THROW(soft::MakeBitmapPicture(soft::kMaxPictureSide + 1, 0, {}), RuntimeError);
  // One pixel but no transparency flag: both lists must match the size.
  EXPECT_THROW(soft::MakeIconPicture(1, 1, {0}, {}), RuntimeError);
  PictureRef empty = soft::MakeBitmapPicture(0, 0, {});
  EXPECT_EQ(empty->Width(), 0);
  PictureRef large = soft::MakeBitmapPicture(4096, 4096, std::vector<std::uint32_t>(4096 * 4096, 7));
  EXPECT_EQ(large->Width(), PixelsToHimetric(4096));
}

}  // namespace
}  // namespace bx
