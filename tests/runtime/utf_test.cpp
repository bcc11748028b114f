// The two UTF-8 readers share one decoder: ToBStr repairs what it cannot read,
// TryToBStr refuses it. Each case pins both answers for the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/types.h"

namespace bx {
namespace {

TEST(Utf8, LenientAndStrictReadersAgreeOnWellFormedTextAndDifferOnlyWhereBytesAreBad) {
  struct Case {
    const char* what;
    std::string bytes;
    BStr lenient;  // what ToBStr gives
    bool strict;   // whether TryToBStr accepts it (then it gives the same text)
  };
  const Case cases[] = {
      {"ASCII with a NUL", std::string("a\0b", 3), BStr(u"a\0b", 3), true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600",
       true},
      {"a genuine U+FFFD", "\xEF\xBF\xBD", u"\uFFFD", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
      // A byte that starts nothing is replaced alone and reading goes on.
      {"lone continuation byte", "a\x80z", u"a\uFFFDz", false},
      {"unused lead byte", "\xF8z", u"\uFFFDz", false},
      {"missing continuation", "\xE2\x82z", u"\uFFFD\uFFFDz", false},
      {"text ends inside a sequence", "\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD", false},
      // A complete but invalid sequence becomes a single replacement.
      {"overlong slash", "\xC0\xAFz", u"\uFFFDz", false},
      {"overlong three bytes", "\xE0\x80\x80", u"\uFFFD", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD", false},
      // The lenient reader keeps an encoded surrogate as its unit.
      {"encoded surrogate", "\xED\xA0\x80", BStr(1, char16_t{0xD800}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToBStr(c.bytes), c.lenient) << c.what;
    BStr strict = u"stale";
    EXPECT_EQ(TryToBStr(c.bytes, strict), c.strict) << c.what;
    if (c.strict) {
      EXPECT_EQ(strict, c.lenient) << c.what;
    }
  }
}

TEST(Utf8, NextCodePointLeavesThePositionOnTheBadSequence) {
  const std::string text = "a\xE2\x82\xAC\xC0\xAF";
  std::size_t at = 0;
  char32_t c = 0;
  ASSERT_TRUE(NextCodePoint(text, at, c));
  EXPECT_EQ(c, U'a');
  ASSERT_TRUE(NextCodePoint(text, at, c));
  EXPECT_EQ(c, U'\u20AC');
  EXPECT_EQ(at, 4u);
  EXPECT_FALSE(NextCodePoint(text, at, c));
  EXPECT_EQ(at, 4u);
  at = text.size();
  EXPECT_FALSE(NextCodePoint(text, at, c));
}

TEST(Utf8, ToUtf8ReplacesOnlyUnpairedSurrogates) {
  const BStr text = {u'x', 0xD83D, 0xDE00, 0xDC00, 0xD800, u'y'};
  EXPECT_EQ(ToUtf8(text), "x\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBDy");
  BStr back;
  ASSERT_TRUE(TryToBStr(ToUtf8(text), back));
  EXPECT_EQ(back, (BStr{u'x', 0xD83D, 0xDE00, 0xFFFD, 0xFFFD, u'y'}));
}

}  // namespace
}  // namespace bx
