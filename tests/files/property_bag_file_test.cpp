// The property bag file: every stored type round-trips, hand-written forms
// read as a person expects, malformed files are refused whole with their
// line, and a failed save leaves the old file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "platform/host/font.h"
#include "platform/runtime/errors.h"
#include "platform/soft/picture_objects.h"
#include "platform/soft/property_bag_file.h"
#include "tests/files/temp_dir.h"

namespace bx::soft {
namespace {

using testfiles::ReadText;
using testfiles::TempDir;
using testfiles::WriteText;

// The weight is set after the constructor has made the font bold. At 650 it differs from the 700
// that Bold alone gives, so a file that stored just the flag would lose it.
FontRef SampleFont() {
  auto f = std::make_shared<Font>(u"Liberation Sans", 9.75, true, false);
  f->SetUnderline(true);
  f->SetStrikethrough(true);
  f->SetWeight(650);
  f->SetCharset(238);
  return f;
}

// Type and value alike; fonts attribute by attribute.
void ExpectSame(const Variant& want, const Variant& got, const std::string& label) {
  // A type mismatch ends the helper here, so the conversions below work on two values of the same
  // type.
  ASSERT_EQ(got.type(), want.type()) << label;
  if (want.is_object()) {
    // The pointer is null when the wanted value is Nothing, and the value read back must then be
    // Nothing too.
    auto* w = dynamic_cast<const Font*>(ToObject(want).get());
    // The object is held in a local so that the raw pointer taken from it below stays valid.
    ObjectRef g = ToObject(got);
    if (!w) {
      EXPECT_EQ(g, nullptr) << label;
      return;
    }
    auto* gf = dynamic_cast<const Font*>(g.get());
    ASSERT_NE(gf, nullptr) << label;
    EXPECT_TRUE(gf->SameAs(*w)) << label;
    EXPECT_EQ(gf->Name(), w->Name()) << label;
    return;
  }
  // NaN is unequal to itself, so it gets a test of its own and returns before the comparisons
  // below.
  if (want.type() == kVtR8 && std::isnan(ToDouble(want))) {
    EXPECT_TRUE(std::isnan(ToDouble(got))) << label;
    return;
  }
  // Strings are compared as they are, including embedded nulls and lone surrogates, and not
  // through their display form.
  if (want.type() == kVtBStr) {
    EXPECT_EQ(ToText(got), ToText(want)) << label;
    return;
  }
  EXPECT_EQ(Describe(got), Describe(want)) << label;
  if (want.type() == kVtR8) {
    // -0.0 and 0.0 compare equal as numbers, so the sign bit is checked separately.
    EXPECT_EQ(std::signbit(ToDouble(got)), std::signbit(ToDouble(want))) << label;
  }
}

TEST(PropertyBagFile, EveryStoredTypeRoundTrips) {
  // A surrogate without its partner has no valid UTF-8 encoding, so the file needs another way to
  // write it, and reading must restore it exactly.
  const BStr lone_surrogate = BStr(u"a") + char16_t(0xD800) + u"b";
  // The explicit length keeps the null character and what follows; without it the string would end
  // after the x.
  const BStr with_nul = BStr(u"x\0y", 3);
  struct Case {
    const char* name;
    Variant value;
  } cases[] = {
      {"True", Variant::FromBool(true)},
      {"False", Variant::FromBool(false)},
      {"IntMin", Variant(Integer{-32768})},
      {"IntMax", Variant(Integer{32767})},
      {"IntZero", Variant(Integer{0})},
      {"LongMin", Variant(Long{std::numeric_limits<Long>::min()})},
      {"LongColour", Variant(Long{0xFF00FF})},
      {"LongMinusOne", Variant(Long{-1})},
      {"LongSmall", Variant(Long{18})},
      {"Single", Variant(Single{0.1f})},
      {"SingleWhole", Variant(Single{2.0f})},
      {"Double", Variant(Double{9.75})},
      {"DoubleTenth", Variant(Double{0.1})},
      {"DoubleHuge", Variant(Double{-1.7976931348623157e308})},
      {"DoubleTiny", Variant(Double{4.9e-324})},
      {"DoubleWhole", Variant(Double{3.0})},
      {"DoubleNegZero", Variant(Double{-0.0})},
      {"DoubleInf", Variant(Double{std::numeric_limits<double>::infinity()})},
      {"DoubleNaN", Variant(Double{std::nan("")})},
      {"EmptyText", Variant(BStr())},
      {"Quotes", Variant(u"say \"hi\" \\ back")},
      {"Controls", Variant(u"line\nbreak\rret\ttab\x7f\x01")},
      {"Nul", Variant(with_nul)},
      {"Lone", Variant(lone_surrogate)},
      {"Astral", Variant(u"\U0001F600 caf\u00E9 \u4E2D")},
      {"NumberText", Variant(u"20")},
      {"Empty", Variant()},
      {"Null", Variant::NullValue()},
      {"Nothing", Variant(ObjectRef())},
      {"Font", Variant(ObjectRef(SampleFont()))},
      {"PlainFont", Variant(ObjectRef(std::make_shared<Font>()))},
  };
  TempDir dir;
  PropertyBagFile bag;
  // WriteProperty leaves out a value equal to its default. This default matches none of the cases,
  // so each one reaches the file.
  for (const Case& c : cases) bag.WriteProperty(ToBStr(c.name), c.value, Variant(u"\x1F" u"no default"));
  bag.Save(dir / "all.bag");
  PropertyBagFile back = PropertyBagFile::Load(dir / "all.bag");
  // A lost entry comes back as the text "missing", which differs from the wanted value and so
  // fails under the name of its case.
  for (const Case& c : cases)
    ExpectSame(c.value, back.ReadProperty(ToBStr(c.name), Variant(u"missing")), c.name);
  // Saving what was loaded must not reorder entries or change how a number is written, or files
  // would differ after a save without edits.
  EXPECT_EQ(back.ToText(), bag.ToText()) << "a loaded bag saves the same text again";
}

TEST(PropertyBagFile, TextFormIsTheDocumentedOne) {
  PropertyBagFile bag;
  // Set stores without comparing against a default, so each of these entries appears in the text.
  bag.Set(u"Enabled", Variant::FromBool(false));
  bag.Set(u"Font", Variant(ObjectRef(std::make_shared<Font>(u"Liberation Sans", 9.75, true))));
  bag.Set(u"ItemHeight", Variant(Integer{20}));
  // The suffix carries the type: & marks a Long, % an Integer and # a Double. Without it, a reader
  // could not tell Integer 20 from Long 20.
  bag.Set(u"Maskcolor", Variant(Long{0xFF00FF}));
  bag.Set(u"Ratio", Variant(Double{1.5}));
  bag.Set(u"Title", Variant(u"My \"list\""));
  EXPECT_EQ(bag.ToText(),
            "# BxList property bag\n"
            "[ListView]\n"
            "Enabled = False\n"
            "Font = Font(Name=\"Liberation Sans\", Size=9.75, Bold=True, Italic=False, "
            "Underline=False, Strikethrough=False, Weight=700, Charset=0)\n"
            "ItemHeight = 20%\n"
            "Maskcolor = &HFF00FF&\n"
            "Ratio = 1.5#\n"
            "Title = \"My \\\"list\\\"\"\n");
}

TEST(PropertyBagFile, HandWrittenFormsReadAsTheirTypes) {
  // The text begins with a UTF-8 byte order mark and ends its first lines with CR LF, as an editor
  // may leave them. Indentation, both comment signs and a lower-case section name must be accepted
  // too.
  const char* text =
      "\xEF\xBB\xBF# written by hand\r\n"
      "\r\n"
      "  ; another comment\n"
      "[listview]\n"
      "  Plain = 20\n"
      "Wide=70000\n"
      "Hex4 = &HFFFF\n"
      "Hex4Long = &HFFFF&\n"
      "HexInt = &hff%\n"
      "Colour = &H00FF00FF&\n"
      "Neg = -5&\n"
      "Fraction = .5\n"
      "Exp = 1e3\n"
      "Single = 2!\n"
      "Flag = true\n"
      "Text = \"tab\\there \\u00e9\"\n"
      "Font = font ( size = 12 , name = \"DejaVu Sans\" )\n"
      "Heavy = Font(Weight=800)\n"
      "Agreed = Font(Bold=True, Weight=700)\n";
  PropertyBagFile bag = PropertyBagFile::Parse(text, "hand.bag");
  struct Case {
    const char* name;
    VarType type;
    // The Describe form shows how the type was chosen. &HFFFF fits 16 bits and reads as Integer
    // -1, while the & suffix makes it Long 65535. 70000 exceeds 32767 and becomes a Long, and True
    // is -1.
    const char* shown;
  } cases[] = {
      {"plain", kVtI2, "20"},      {"Wide", kVtI4, "70000"},     {"Hex4", kVtI2, "-1"},
      {"Hex4Long", kVtI4, "65535"}, {"HexInt", kVtI2, "255"},    {"Colour", kVtI4, "16711935"},
      {"Neg", kVtI4, "-5"},        {"Fraction", kVtR8, "0.5"},   {"Exp", kVtR8, "1000"},
      {"Single", kVtR4, "2"},      {"Flag", kVtBool, "-1"},      {"Text", kVtBStr, "\"tab\there \u00e9\""},
  };
  for (const Case& c : cases) {
    // The table asks for "plain" where the file says "Plain", so names match without regard to
    // case. The Empty default would show up as a wrong type if an entry were not found.
    Variant v = bag.ReadProperty(ToBStr(c.name), Variant());
    EXPECT_EQ(v.type(), c.type) << c.name;
    EXPECT_EQ(Describe(v), c.shown) << c.name;
  }
  auto font = std::dynamic_pointer_cast<Font>(ToObject(bag.ReadProperty(u"FONT", Variant())));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Name(), u"DejaVu Sans");
  EXPECT_EQ(font->Size(), 12.0);
  EXPECT_FALSE(font->Bold()) << "attributes left out keep a new font's values";
  auto heavy = std::dynamic_pointer_cast<Font>(ToObject(bag.ReadProperty(u"Heavy", Variant())));
  // The file gives just Weight=800, so boldness has to follow from the weight. The Agreed entry
  // needs no check of its own: parsing would have thrown if Bold and Weight 700 were held to
  // conflict.
  EXPECT_TRUE(heavy->Bold());
  EXPECT_EQ(heavy->Weight(), 800);
}

TEST(PropertyBagFile, MalformedFilesAreRefusedWithFileAndLine) {
  struct Case {
    // A case may break the entry syntax, the value or a section heading; the line after it is
    // valid again.
    const char* value_line;  // placed on line 4, after good lines
    const char* fragment;
  } cases[] = {
      {"ItemHeight 20%", "neither a [section]"},
      {"ItemHeight = Tru", "unknown literal \"Tru\""},
      {"ItemHeight = 40000%", "out of range"},
      {"ItemHeight = 1.5%", "fraction"},
      {"Maskcolor = &H1FF00FF00&", "more than 8 digits"},
      {"Maskcolor = &HG&", "hexadecimal digits"},
      {"ItemHeight = 20% extra", "unexpected text"},
      {"ItemHeight =", "without a value"},
      {"= 20%", "without a name"},
      {"Item Height = 20%", "has blanks"},
      {"Title = \"open", "closing \""},
      {"Title = \"bad \\q escape\"", "unknown escape"},
      {"Title = \"\\u12\"", "four hexadecimal digits"},
      {"Title = \"\xC3(\"", "not UTF-8"},
      {"Font = Font(Name=\"A\", Colour=3)", "unknown font attribute Colour"},
      {"Font = Font(Size=0)", "bad font attribute Size"},
      {"Font = Font(Size=\"big\")", "takes a number"},
      {"Font = Font(Bold=1)", "takes True or False"},
      {"Font = Font(Weight=1001)", "1 to 1000"},
      {"Font = Font(Charset=300)", "0 to 255"},
      {"Font = Font(Name=\"A\", Name=\"B\")", "given twice"},
      {"Font = Font(Bold=True, Weight=400)", "contradicts"},
      {"Font = Font(Name=\"A\"", "\",\" or \")\" expected"},
      {"Font = Font(Name=Font())", "cannot be the value"},
      {"Font = Font", "list of attributes"},
      {"enabled = True", "already given on line 3"},
      {"[Other", "closing ]"},
      {"[Other] x", "text after the closing ]"},
      {"[]", "section name"},
  };
  for (const Case& c : cases) {
    std::string text = "# bag\n[ListView]\nEnabled = False\n" + std::string(c.value_line) +
                       "\nMaskcolor = &HFF&\n";
    try {
      PropertyBagFile::Parse(text, "form.bag");
      ADD_FAILURE() << "accepted: " << c.value_line;
    } catch (const BagFileError& e) {
      EXPECT_EQ(e.file(), "form.bag");
      EXPECT_EQ(e.line(), 4) << c.value_line;
      EXPECT_NE(std::string(e.what()).find("form.bag:4: "), std::string::npos) << e.what();
      // reason() is searched for the bare cause, while what() also carries the file and line
      // checked above.
      EXPECT_NE(e.reason().find(c.fragment), std::string::npos) << c.value_line << " -> " << e.what();
    }
  }
  try {
    PropertyBagFile::Parse("Enabled = True\n", "nosection.bag");
    ADD_FAILURE();
  } catch (const BagFileError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_NE(e.reason().find("before the first [section]"), std::string::npos);
  }
}

TEST(PropertyBagFile, AMalformedFileGivesNoBagAtAll) {
  TempDir dir;
  // The first entries are valid and differ from what the bag holds, so any of them leaking through
  // would be seen below.
  WriteText(dir / "bad.bag", "[ListView]\nEnabled = False\nItemHeight = 30%\nMaskcolor = pink\n");
  PropertyBagFile bag;
  bag.Set(u"ItemHeight", Variant(Integer{18}));
  try {
    // Load throws before the assignment takes place, so the bag keeps its earlier contents.
    bag = PropertyBagFile::Load(dir / "bad.bag");
    FAIL();
  } catch (const BagFileError& e) {
    EXPECT_EQ(e.line(), 4);
    EXPECT_EQ(e.file(), dir / "bad.bag");
  }
  EXPECT_EQ(Describe(bag.ReadProperty(u"ItemHeight", Variant())), "18");
  // Enabled was read correctly before the bad line, yet it must not be in the bag.
  EXPECT_TRUE(bag.ReadProperty(u"Enabled", Variant()).is_empty());
  // A missing file raises the same error type as a malformed one, so callers cannot mistake it for
  // an empty bag.
  EXPECT_THROW(PropertyBagFile::Load(dir / "missing.bag"), BagFileError);
}

TEST(PropertyBagFile, TruncatedAtEveryByteParsesOrNamesALine) {
  PropertyBagFile bag;
  bag.Set(u"Font", Variant(ObjectRef(SampleFont())));
  bag.Set(u"ItemHeight", Variant(Integer{20}));
  bag.Set(u"Title", Variant(u"a \"b\" \u00e9"));
  bag.Set(u"Maskcolor", Variant(Long{0xFF00FF}));
  std::string text = bag.ToText();
  // The range includes both the empty text and the complete one. Cuts fall inside numbers, escapes
  // and the font list.
  for (std::size_t n = 0; n <= text.size(); ++n) {
    try {
      PropertyBagFile::Parse(std::string_view(text).substr(0, n), "cut.bag");
    } catch (const BagFileError& e) {
      // A cut at the end of a line may parse, so success is allowed. An error must name a real
      // line, counted from 1.
      EXPECT_GT(e.line(), 0) << n;
    }
  }
}

TEST(PropertyBagFile, ValuesEqualToTheirDefaultAreLeftOut) {
  PropertyBagFile bag;
  bag.WriteProperty(u"ItemHeight", Variant(Integer{24}), Variant(Integer{18}));
  // The two fonts are separate objects with equal attributes, so the comparison with the default
  // has to go by content and not by identity.
  bag.WriteProperty(u"Font", Variant(ObjectRef(SampleFont())), Variant(ObjectRef(SampleFont())));
  EXPECT_EQ(bag.Names(), std::vector<BStr>{u"ItemHeight"});
  // Writing the default later removes the older value, so reading gives the
  // default back rather than a stale value.
  bag.WriteProperty(u"itemheight", Variant(Integer{18}), Variant(Integer{18}));
  // The write used "itemheight", so the removal, like the lookup, must ignore case.
  EXPECT_TRUE(bag.Names().empty());
  EXPECT_EQ(Describe(bag.ReadProperty(u"ItemHeight", Variant(Integer{18}))), "18");
  // A value of another type than its default is kept, with its own type.
  bag.WriteProperty(u"Maskcolor", Variant(Integer{255}), Variant(Long{255}));
  // Integer 255 and Long 255 are equal as numbers. Dropping the value would make a later read
  // return the Long default and change the type.
  EXPECT_EQ(bag.ReadProperty(u"Maskcolor", Variant()).type(), kVtI2);
  // A by-reference value is stored as what it points at.
  Integer height = 30;
  bag.WriteProperty(u"ItemHeight", Variant(Variant::RefI2{&height}), Variant(Integer{18}));
  // Changing the variable after the write must not reach the bag, which should hold the 30 read at
  // the time.
  height = 31;
  EXPECT_EQ(Describe(bag.ReadProperty(u"ItemHeight", Variant())), "30");
  // Entries keep the order in which they were added. ItemHeight was removed and then written
  // again, so it now follows Maskcolor.
  EXPECT_EQ(bag.ToText(), "# BxList property bag\n[ListView]\nMaskcolor = 255%\nItemHeight = 30%\n");
}

TEST(PropertyBagFile, AStoredValueKeepsItsTypeSoConversionsCanFail) {
  PropertyBagFile bag = PropertyBagFile::Parse("[ListView]\nItemHeight = \"abc\"\n", "text.bag");
  // The Integer default does not steer the result: the stored text is returned as text.
  Variant v = bag.ReadProperty(u"ItemHeight", Variant(Integer{18}));
  try {
    ToInteger(v);
    FAIL();
  } catch (const RuntimeError& e) {
    // Error 13 is the type mismatch, raised by the caller's conversion and not by the bag when it
    // reads the value.
    EXPECT_EQ(e.number(), 13);
  }
}

TEST(PropertyBagFile, FontsAreStoredAndReadAsCopies) {
  PropertyBagFile bag;
  FontRef font = SampleFont();
  bag.WriteProperty(u"Font", Variant(ObjectRef(font)), Variant());
  // The original is changed after the write; the bag must still hold the name from before.
  font->SetName(u"Changed later");
  auto first = std::dynamic_pointer_cast<Font>(ToObject(bag.ReadProperty(u"Font", Variant())));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name(), u"Liberation Sans");
  // The font read back is changed as well. A second read must show the stored 9.75, which fails if
  // the bag hands out its own object.
  first->SetSize(30);
  auto second = std::dynamic_pointer_cast<Font>(ToObject(bag.ReadProperty(u"Font", Variant())));
  EXPECT_EQ(second->Size(), 9.75);
  EXPECT_NE(first, second);
}

TEST(PropertyBagFile, RefusesWhatTheFileCannotHold) {
  PropertyBagFile bag;
  struct Case {
    BStr name;
    Variant value;
    // A value the file cannot express gives error 13, a type mismatch; a name it cannot express
    // gives 5, an invalid argument.
    int error;
  } cases[] = {
      {u"Picture", Variant(ObjectRef(MakePictureOfType(kPicTypeNone))), 13},
      {u"List", Variant(Variant::Array(std::make_shared<std::vector<Variant>>())), 13},
      {u"Arg", Variant::Missing(), 13},
      {u"Two words", Variant(Integer{1}), 5},
      {u"", Variant(Integer{1}), 5},
      {u"a=b", Variant(Integer{1}), 5},
      {u"New\nLine", Variant(Integer{1}), 5},
      {BStr(u"x") + char16_t(0xDC00), Variant(Integer{1}), 5},
  };
  // The bad names carry a valid Integer so that the name alone causes the refusal. A lone
  // surrogate is refused in a name, although the round-trip test accepts one in a string value.
  for (const Case& c : cases) {
    try {
      bag.WriteProperty(c.name, c.value, Variant());
      ADD_FAILURE() << ToUtf8(c.name);
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), c.error) << ToUtf8(c.name);
    }
  }
  // A refused write must leave no entry behind, not even a name without a value.
  EXPECT_TRUE(bag.Names().empty());
}

TEST(PropertyBagFile, OtherSectionsAreKept) {
  PropertyBagFile bag = PropertyBagFile::Parse(
      "[Form]\nCaption = \"Main\"\n[ListView]\nItemHeight = 20%\n[Other]\nX = 1%\n", "form.bag");
  // No section has been selected, so the write goes to ListView even though Form comes first in
  // the file.
  bag.WriteProperty(u"ItemHeight", Variant(Integer{22}), Variant(Integer{18}));
  // The changed value stays in its place, and the sections around it keep their order and
  // contents.
  EXPECT_EQ(bag.ToText(),
            "# BxList property bag\n[Form]\nCaption = \"Main\"\n[ListView]\nItemHeight = 22%\n"
            "[Other]\nX = 1%\n");
  // Selecting a section changes where ReadProperty looks; Caption is found in Form and not in the
  // default section.
  bag.SelectSection("Form");
  EXPECT_EQ(ToText(bag.ReadProperty(u"Caption", Variant())), u"Main");
}

// Starts each test with a small saved file and a much larger bag to save over it, so a partial
// write could not pass for either.
class BagSaving : public ::testing::Test {
 protected:
  void SetUp() override {
    PropertyBagFile old;
    old.Set(u"ItemHeight", Variant(Integer{20}));
    old.Save(dir_ / "form.bag");
    old_text_ = ReadText(dir_ / "form.bag");
    big_.Set(u"Title", Variant(BStr(200000, u'x')));
  }
  // Checks both promises of a failed save: the old text is unchanged, and the folder lists nothing
  // besides the old file.
  void ExpectOldFileIntact() {
    EXPECT_EQ(ReadText(dir_ / "form.bag"), old_text_);
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"form.bag"}) << "no temporary file is left";
  }
  TempDir dir_;
  std::string old_text_;
  PropertyBagFile big_;
};

TEST_F(BagSaving, ReplacesTheFileAndKeepsItsPermissions) {
  ::chmod((dir_ / "form.bag").c_str(), 0640);
  big_.Save(dir_ / "form.bag");
  EXPECT_EQ(PropertyBagFile::Load(dir_ / "form.bag").ToText(), big_.ToText());
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "form.bag").c_str(), &st), 0);
  // The mask drops the file type bits. A replacement created as a new file would get default
  // permissions, so Save has to carry the old 0640 over.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"form.bag"});
}

TEST_F(BagSaving, AFailedWriteLeavesTheOldFile) {
  // A file size limit makes the write fail part way, as a full disk does.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The limit applies to the whole process and cannot be relied on to be undone, so it is set in a
  // child and the test runner keeps its own.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes are far fewer than the 200000 characters of the title. With SIGXFSZ ignored, the
    // write returns an error instead of killing the child.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child leaves through _exit on these paths. That skips destructors and test teardown, so
    // it does not delete the temporary folder it shares with the parent.
    try {
      big_.Save(dir_ / "form.bag");
      ::_exit(1);
    } catch (const BagFileError& e) {
      std::string what = e.what();
      bool named = what.find(dir_ / "form.bag") != std::string::npos &&
                   what.find("old file is unchanged") != std::string::npos;
      ::_exit(named ? 0 : 2);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal has no exit code, so this comes before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved despite the limit, 2: error text";
  ExpectOldFileIntact();
}

TEST_F(BagSaving, AnUnwritableOrMissingFolderGivesAClearError) {
  try {
    big_.Save(dir_ / "no-such-folder/form.bag");
    FAIL();
  } catch (const BagFileError& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-folder/form.bag"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
        << e.what();
  }
  ::mkdir((dir_ / "folder.bag").c_str(), 0755);
  // The target name is taken by a folder, which a file cannot replace, so the save must report an
  // error.
  EXPECT_THROW(big_.Save(dir_ / "folder.bag"), BagFileError);
  if (::geteuid() != 0) {  // permissions do not stop the superuser
    ::chmod(dir_.path().c_str(), 0555);
    // form.bag itself is still writable, but its folder accepts no new files. The save must fail
    // here and not fall back to overwriting the old file in place.
    EXPECT_THROW(big_.Save(dir_ / "form.bag"), BagFileError);
    ::chmod(dir_.path().c_str(), 0755);
  }
  ::rmdir((dir_ / "folder.bag").c_str());
  // The listing must show form.bag alone, so folder.bag is removed first. The folder's mode has
  // also been restored by now, which lets its contents be deleted later.
  ExpectOldFileIntact();
}

TEST(BagSavingOnAFullDisk, LeavesTheOldFileAndNoTemporaryFile) {
  // The callback reports through its return code, with a distinct number for each broken promise;
  // the last assertion explains them.
  int rc = testfiles::RunOnSmallDisk([](const std::string& dir) {
    std::string path = dir + "/form.bag";
    PropertyBagFile old;
    old.Set(u"ItemHeight", Variant(Integer{20}));
    old.Save(path);
    std::string before = ReadText(path);
    // The disk is filled after the small file is saved and read, so there is an old version to
    // protect and no room for a new one.
    testfiles::FillDisk(dir);
    PropertyBagFile big;
    big.Set(u"Title", Variant(BStr(100000, u'x')));
    try {
      big.Save(path);
      return 1;
    } catch (const BagFileError& e) {
      if (std::string(e.what()).find("No space left on device") == std::string::npos) return 2;
    }
    if (ReadText(path) != before) return 3;
    // The filler file is expected in the listing; any further name would be a temporary file that
    // the failed save left.
    if (testfiles::ListFolder(dir) != std::vector<std::string>{"filler", "form.bag"}) return 4;
    return 0;
  });
  // The value 77 is kept apart from the codes 0 to 4 and means the small disk could not be set up,
  // so the test is skipped and not failed.
  if (rc == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(rc, 0) << "1: saved on a full disk, 2: error text, 3: old file changed, "
                      "4: a temporary file was left";
}

}  // namespace
}  // namespace bx::soft
