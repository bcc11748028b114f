// Text: DrawTextA's format bits, clipping, the NUL rule and mnemonics,
// extents, fonts and the ANSI conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "platform/host/font.h"
#include "tests/gdi/surface.h"

namespace bx::gdi_test {
namespace {

using Ink = std::set<std::pair<int, int>>;

// Draws text in this red and compares the pictures as sets of the pixels that differ from the
// background. A layout rule can then be stated as one drawing shifted, cut or joined to another:
// Draw makes the picture, InkOf collects its pixels, Shifted moves them, and Extent gives the
// measured size from which the expected offsets are worked out. Glyph shapes are therefore not
// written down here, and the checks do not depend on the exact font size. Later tests cover font
// choice, the Windows-1252 conversion and glyph fallback.
constexpr COLORREF kInk = 0x0000FF;

// A pixel counts because it differs from the background, not because it has the text colour, so an
// opaque text cell in another colour would count as ink too.
Ink InkOf(const Surface& s, COLORREF background = kWhite) {
  Ink ink;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      if (s.At(x, y) != background) ink.insert({x, y});
  return ink;
}

// Positions may leave the surface, since the set has no bounds. A test that compares with a
// clipped drawing has to cut the shifted set itself.
Ink Shifted(const Ink& ink, int dx, int dy) {
  Ink out;
  for (auto [x, y] : ink) out.insert({x + dx, y + dy});
  return out;
}

// Draws `text` (count -1) on a fresh white surface in red, transparent.
Ink Draw(const std::string& text, UINT format, RECT rect = {0, 0, 120, 40}, int count = -1) {
  // The surface has the size of the default rectangle, and text placed beyond it leaves no ink.
  // The rectangle is taken by value, so changes made by DrawTextA do not reach the caller.
  Surface s(120, 40);
  SetTextColor(s.dc(), kInk);
  SetBkMode(s.dc(), TRANSPARENT);
  // With count -1 the text ends at its first NUL, which std::string supplies at the end of data().
  // A count of zero or more is taken as the length, and a NUL inside it does not end the text.
  DrawTextA(s.dc(), text.data(), count, &rect, format);
  return InkOf(s);
}

SIZE Extent(const std::string& text) {
  HDC dc = CreateCompatibleDC(0);
  SIZE size;
  // The explicit length allows an empty text. A new DC has the same default font as a Surface's
  // DC, which is why these sizes can be used to predict drawings.
  EXPECT_TRUE(GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size));
  DeleteDC(dc);
  return size;
}

TEST(DrawText, GlyphsInTheTextColourOverATransparentBackground) {
  Surface s(60, 20, 32, 0x00FF00);
  SetTextColor(s.dc(), kInk);
  SetBkMode(s.dc(), TRANSPARENT);
  RECT r{0, 0, 60, 20};
  DrawTextA(s.dc(), "Hg", -1, &r, DT_NOPREFIX | DT_SINGLELINE);
  Ink ink = InkOf(s, 0x00FF00);
  EXPECT_GT(ink.size(), 10u);
  // Each ink pixel is pure red with no blend toward the green, so the glyphs are not smoothed.
  // Comparing positions alone, as the other tests do, therefore loses nothing.
  for (auto [x, y] : ink) EXPECT_EQ(s.At(x, y), kInk) << "monochrome glyphs";
}

TEST(DrawText, OpaqueModeFillsTheTextCellWithTheBackgroundColour) {
  SIZE size = Extent("Hg");
  Surface s(60, 20);
  SetTextColor(s.dc(), kInk);
  SetBkColor(s.dc(), 0xFF0000);
  RECT r{0, 0, 60, 20};
  DrawTextA(s.dc(), "Hg", -1, &r, DT_SINGLELINE);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      // The filled cell is the measured extent at the rectangle's top left, not the whole 60 x 20
      // rectangle. Outside it the surface must stay white.
      bool cell = x < size.cx && y < size.cy;
      COLORREF c = s.At(x, y);
      if (cell)
        EXPECT_TRUE(c == kInk || c == 0xFF0000u) << x << "," << y;
      else
        EXPECT_EQ(c, kWhite) << x << "," << y;
    }
}

TEST(DrawText, ClippedToTheRectangleUnlessNoClip) {
  RECT r{5, 5, 15, 12};
  Ink clipped = Draw("WWWWWWWW", DT_SINGLELINE, r);
  EXPECT_FALSE(clipped.empty());
  for (auto [x, y] : clipped) {
    EXPECT_TRUE(x >= 5 && x < 15 && y >= 5 && y < 12) << x << "," << y;
  }
  // The rectangle still places the text; DT_NOCLIP only lifts the cut, so the same string leaves
  // more ink.
  Ink free = Draw("WWWWWWWW", DT_SINGLELINE | DT_NOCLIP, r);
  EXPECT_GT(free.size(), clipped.size());
  // No room at all: nothing drawn.
  EXPECT_TRUE(Draw("WWW", DT_SINGLELINE, RECT{5, 5, 5, 30}).empty());
  // Here the bottom, 10, lies above the top, 30. An inverted rectangle counts as empty, like the
  // one of zero width above.
  EXPECT_TRUE(Draw("WWW", DT_SINGLELINE, RECT{5, 30, 50, 10}).empty());
}

TEST(DrawText, CountMinusOneStopsAtTheFirstNul) {
  // The length is given because a string built from the bare literal would already end at the NUL.
  const std::string with_nul("AB\0CD", 5);
  EXPECT_EQ(Draw(with_nul, DT_SINGLELINE), Draw("AB", DT_SINGLELINE));
  EXPECT_NE(Draw(with_nul, DT_SINGLELINE, {0, 0, 120, 40}, 5), Draw("AB", DT_SINGLELINE));
  EXPECT_EQ(Draw(std::string("\0AB", 3), DT_SINGLELINE), Ink{});
}

TEST(DrawText, AmpersandsWithAndWithoutPrefixes) {
  EXPECT_EQ(Draw("A&&B", DT_SINGLELINE), Draw("A&B", DT_SINGLELINE | DT_NOPREFIX));
  // A trailing ampersand has no character to mark and disappears. With DT_NOPREFIX it is an
  // ordinary character, as the next line shows.
  EXPECT_EQ(Draw("AB&", DT_SINGLELINE), Draw("AB", DT_SINGLELINE));
  EXPECT_NE(Draw("A&B", DT_SINGLELINE | DT_NOPREFIX), Draw("AB", DT_SINGLELINE | DT_NOPREFIX));
  // "&B": B underlined, so the extra pixels lie below the baseline, under B.
  HDC dc = CreateCompatibleDC(0);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  DeleteDC(dc);
  Ink plain = Draw("AB", DT_SINGLELINE), marked = Draw("A&B", DT_SINGLELINE);
  int a_width = Extent("A").cx, ab_width = Extent("AB").cx;
  int extra = 0;
  // The marked drawing must be the plain one plus an underline. Extra pixels lie at or below the
  // baseline, which is tmAscent rows under the top, and between the width of A and the width of
  // AB, the columns that B takes up. The loop after this one checks that no letter pixel moved or
  // vanished.
  for (auto p : marked) {
    if (plain.count(p)) continue;
    ++extra;
    EXPECT_GE(p.second, tm.tmAscent);
    EXPECT_GE(p.first, a_width);
    EXPECT_LT(p.first, ab_width);
  }
  for (auto p : plain) EXPECT_TRUE(marked.count(p));
  EXPECT_GT(extra, 0);
}

TEST(DrawText, AlignmentBits) {
  const int w = 120, h = 40;
  SIZE size = Extent("Text");
  Ink base = Draw("Text", DT_SINGLELINE);
  struct Case {
    const char* name;
    UINT format;
    int dx, dy;
  };
  // The offsets are relative to the same text drawn at the top left. Halves are cut to whole
  // pixels: a text 15 high in the 40 rows would move down (40 - 15) / 2 = 12. DT_VCENTER without
  // DT_SINGLELINE moves nothing.
  const Case cases[] = {
      {"right", DT_SINGLELINE | DT_RIGHT, w - size.cx, 0},
      {"centre", DT_SINGLELINE | DT_CENTER, (w - size.cx) / 2, 0},
      {"vcentre", DT_SINGLELINE | DT_VCENTER, 0, (h - size.cy) / 2},
      {"bottom", DT_SINGLELINE | DT_BOTTOM, 0, h - size.cy},
      {"vcentre needs single line", DT_VCENTER, 0, 0},
      {"row format", 0x834, 0, (h - size.cy) / 2},
      {"right vcentre", DT_SINGLELINE | DT_VCENTER | DT_RIGHT, w - size.cx, (h - size.cy) / 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Draw("Text", c.format), Shifted(base, c.dx, c.dy)) << c.name;
}

TEST(DrawText, VerticalCentreInARowShorterThanTheText) {
  // Row 2 of a list with 10-pixel rows: the line is taller than the row, so
  // it starts above the row's top and is cut to the row.
  SIZE size = Extent("Hg");
  ASSERT_GT(size.cy, 10);
  RECT row{0, 20, 120, 30};
  Ink ink = Draw("Hg", 0x834, row);
  // The text is taller than the row, so the offset is negative and rounds toward zero: a height of
  // 13 would give (10 - 13) / 2 = -1 and a start at y = 19. Rounding down instead would start one
  // pixel higher whenever the difference is odd.
  Ink full = Shifted(Draw("Hg", DT_SINGLELINE | DT_NOPREFIX), 0, 20 + (10 - size.cy) / 2);
  Ink expected;
  for (auto p : full)
    if (p.second >= 20 && p.second < 30) expected.insert(p);
  EXPECT_EQ(ink, expected);
}

TEST(DrawText, WordBreakAndLineBreaks) {
  SIZE line = Extent("aaa bbb");
  // One pixel less than the whole line needs, so the text must break at the space. The space does
  // not carry over: the second word starts at the left edge.
  RECT narrow{0, 0, line.cx - 1, 40};
  Ink two_lines = Draw("aaa", 0);
  for (auto p : Shifted(Draw("bbb", 0), 0, line.cy)) two_lines.insert(p);
  EXPECT_EQ(Draw("aaa bbb", DT_WORDBREAK, narrow), two_lines);
  // Without DT_WORDBREAK, explicit line breaks still split the text, and a carriage return with a
  // line feed counts as one break, not two.
  EXPECT_EQ(Draw("aaa\nbbb", 0), two_lines);
  EXPECT_EQ(Draw("aaa\r\nbbb", 0), two_lines);
  // Wide enough, or single line: one line (the narrow one cut at its edge).
  EXPECT_EQ(Draw("aaa bbb", DT_WORDBREAK), Draw("aaa bbb", DT_SINGLELINE));
  // DT_SINGLELINE wins over DT_WORDBREAK, so no ink may appear at or below the place where a
  // second line would start.
  for (auto [x, y] : Draw("aaa bbb", DT_WORDBREAK | DT_SINGLELINE, narrow)) EXPECT_LT(y, line.cy);
  // A word wider than the line breaks between characters and stays inside.
  RECT tiny{0, 0, Extent("WW").cx, 40};
  Ink broken = Draw("WWWWWW", DT_WORDBREAK, tiny);
  for (auto [x, y] : broken) EXPECT_LT(x, tiny.right);
  // Two letters fit on a line, so six need three lines. More ink than two full lines hold shows
  // that at least part of the third was drawn.
  EXPECT_GT(broken.size(), Draw("WW", 0).size() * 2);
}

TEST(DrawText, CalcRectMeasuresWithoutDrawing) {
  Surface s(100, 40);
  SIZE size = Extent("Hello");
  // Measuring keeps left and top and replaces right and bottom with left plus width and top plus
  // height. The 1000s given here have no influence on a single line.
  RECT r{3, 4, 1000, 1000};
  EXPECT_EQ(DrawTextA(s.dc(), "Hello", -1, &r, DT_CALCRECT | DT_SINGLELINE), size.cy);
  EXPECT_EQ(r.right, 3 + size.cx);
  EXPECT_EQ(r.bottom, 4 + size.cy);
  EXPECT_EQ(s.CountNot(kWhite), 0);
  // A bottom of 0 does not limit the measurement. The height is that of both lines, the width that
  // of the wider one.
  RECT two{0, 0, 1000, 0};
  EXPECT_EQ(DrawTextA(s.dc(), "a\nHello", -1, &two, DT_CALCRECT), 2 * size.cy);
  EXPECT_EQ(two.right, size.cx);
}

TEST(DrawText, ReturnsTheTextHeightAndRefusesBadArguments) {
  Surface s(100, 40);
  SIZE size = Extent("x");
  RECT r{0, 10, 100, 40};
  EXPECT_EQ(DrawTextA(s.dc(), "x", -1, &r, DT_SINGLELINE), size.cy);
  EXPECT_EQ(DrawTextA(s.dc(), "x", -1, &r, DT_SINGLELINE | DT_VCENTER), (30 - size.cy) / 2 + size.cy);
  EXPECT_EQ(DrawTextA(s.dc(), nullptr, -1, &r, 0), 0);
  EXPECT_EQ(DrawTextA(s.dc(), "x", -1, nullptr, 0), 0);
  EXPECT_EQ(DrawTextA(0xBAD, "x", -1, &r, 0), 0);
}

// A single line placed by its rectangle and clipped away entirely reports
// the height it would have, as when it is drawn: above, below, left and
// right of the bitmap, and an empty rectangle.
TEST(DrawText, ALineClippedAwayStillReportsItsHeight) {
  // The last two rectangles are empty, the final one with a height of -20. Centring and bottom
  // alignment must use that height as it is, or the result would differ from the unclipped call.
  const RECT rects[] = {{0, -60, 100, -30}, {0, 50, 100, 80}, {-90, 0, -10, 30},
                        {100, 0, 180, 30}, {10, 20, 10, 20}, {0, 30, 100, 10}};
  for (UINT format : {DT_SINGLELINE | DT_VCENTER, DT_SINGLELINE | DT_BOTTOM | DT_RIGHT}) {
    for (RECT r : rects) {
      Surface clipped(100, 40), drawn(100, 40);
      RECT a = r, b = r;
      const int away = DrawTextA(clipped.dc(), "Row 123", -1, &a, format);
      const int noclip = DrawTextA(drawn.dc(), "Row 123", -1, &b, format | DT_NOCLIP);
      // The call with DT_NOCLIP serves as the yardstick. If drawing is skipped for a line that is
      // wholly clipped, the height still has to be worked out first.
      EXPECT_EQ(away, noclip) << "rect " << r.left << "," << r.top << "," << r.right << ","
                              << r.bottom << " format " << format;
      EXPECT_EQ(clipped.CountNot(kWhite), 0);
    }
  }
}

// Rectangles at the ends of the 32-bit range neither overflow nor draw
// outside the bitmap.
TEST(DrawText, ExtremeRectanglesAreSafe) {
  // The width from lo to hi is 4294967295, which does not fit a signed 32-bit integer. Sizes,
  // centring offsets and right edges therefore need wider arithmetic or clamping before they are
  // computed.
  constexpr std::int32_t lo = INT32_MIN, hi = INT32_MAX;
  const UINT formats[] = {0, DT_WORDBREAK | DT_CENTER, DT_SINGLELINE | DT_VCENTER | DT_RIGHT,
                          DT_SINGLELINE | DT_BOTTOM, DT_CALCRECT | DT_WORDBREAK, DT_NOCLIP};
  const RECT rects[] = {{lo, lo, hi, hi}, {hi - 1, hi - 1, hi, hi}, {lo, lo, lo + 1, lo + 1},
                        {hi, hi, lo, lo}, {0, 0, hi, 20}};
  for (UINT format : formats)
    for (RECT r : rects) {
      Surface s(30, 20);
      // No result is compared here. The test is that each call returns, and a memory or overflow
      // checker makes it much stricter.
      DrawTextA(s.dc(), "Some words to lay out", -1, &r, format);
    }
  Surface s(30, 20);
  RECT r{lo, lo, hi, hi};
  HBRUSH brush = CreateSolidBrush(0);
  EXPECT_TRUE(FillRect(s.dc(), &r, brush));
  EXPECT_EQ(s.CountNot(kWhite), 30 * 20);
  DeleteObject(brush);
  // The destination ends at lo + hi = -1, just left of the bitmap, so nothing is copied and the
  // call still succeeds. In the next call hi + hi is 4294967294, which would wrap in 32 bits.
  EXPECT_TRUE(BitBlt(s.dc(), lo, lo, hi, hi, s.dc(), hi, hi, SRCCOPY));
  EXPECT_TRUE(BitBlt(s.dc(), hi, hi, hi, hi, 0, 0, 0, WHITENESS));
}

TEST(DrawText, AnsiTextIsWindows1252) {
  Surface a(60, 20), w(60, 20);
  RECT r{0, 0, 60, 20};
  // In Windows-1252 these bytes are the euro sign, e with acute accent and the left double quote.
  // Read as Latin-1, 0x80 and 0x93 would be control characters and the pictures would differ.
  DrawTextA(a.dc(), "\x80\xE9\x93", -1, &r, DT_SINGLELINE);
  DrawTextW(w.dc(), u"\u20AC\u00E9\u201C", -1, &r, DT_SINGLELINE);
  EXPECT_EQ(a.Pixels(), w.Pixels());
  EXPECT_GT(a.CountNot(kWhite), 0);
}

TEST(TextExtent, AdvancesAddUpWithoutKerning) {
  SIZE av = Extent("AV"), a = Extent("A"), v = Extent("V"), none = Extent("");
  // A and V are a pair that kerning would normally draw closer together. The tests for mnemonics
  // and glyph fallback add up widths of single characters and rely on this sum being exact.
  EXPECT_EQ(av.cx, a.cx + v.cx);
  EXPECT_EQ(none.cx, 0);
  EXPECT_GT(a.cx, 0);
  HDC dc = CreateCompatibleDC(0);
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  EXPECT_EQ(av.cy, tm.tmHeight);
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  SIZE wide;
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"AV", 2, &wide));
  EXPECT_EQ(wide.cx, av.cx);
  // Here -1 is an error. Only the DrawText calls read it as a text that ends at its NUL.
  EXPECT_FALSE(GetTextExtentPoint32W(dc, u"AV", -1, &wide));
  DeleteDC(dc);
}

TEST(Fonts, FromFontObjectsAt96Dpi) {
  struct Case {
    double points;
    int height;
  };
  // The height is minus the points times 96 / 72, so 8.25 points give -11 and 9.75 give -13. All
  // four products are whole numbers, so no rounding is tested.
  for (Case c : {Case{8.25, -11}, Case{12, -16}, Case{9.75, -13}, Case{24, -32}}) {
    Font font(u"Arial", c.points);
    EXPECT_EQ(LogFontFromDesc(font).lfHeight, c.height) << c.points;
  }
  // lfFaceName holds 32 units including the final NUL, so a longer name is cut to 31. Without room
  // for that NUL, building the string from the array below would read past its end.
  Font font(u"A face name far longer than thirty-one characters", 10, true, true);
  font.SetUnderline(true);
  LOGFONTW lf = LogFontFromDesc(font);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_EQ(lf.lfUnderline, 1);
  EXPECT_EQ(lf.lfStrikeOut, 0);
  EXPECT_EQ(std::u16string(lf.lfFaceName), std::u16string(u"A face name far longer than thi"));
}

TEST(Fonts, MissingFamiliesTakeMetricCompatibleSubstitutes) {
  struct Case {
    const char16_t* asked;
    const char* family;
  };
  // The lookup ignores case, as the lower-case entry shows, and a family that is present is used
  // as it stands. The expected names need the Liberation and DejaVu fonts to be available.
  const Case cases[] = {
      {u"Arial", "Liberation Sans"},           {u"MS Sans Serif", "Liberation Sans"},
      {u"Microsoft Sans Serif", "Liberation Sans"}, {u"Tahoma", "Liberation Sans"},
      {u"Helvetica", "Liberation Sans"},       {u"Times New Roman", "Liberation Serif"},
      {u"Courier New", "Liberation Mono"},     {u"DejaVu Sans", "DejaVu Sans"},
      {u"liberation serif", "Liberation Serif"},
  };
  for (const Case& c : cases) {
    HFONT f = CreateFontFromDesc(Font(c.asked, 10));
    EXPECT_EQ(ResolvedFontFamily(f), c.family) << ToUtf8(c.asked);
    DeleteObject(f);
  }
  // An unknown family must still resolve to a real font and file, but which one is left open.
  HFONT unknown = CreateFontFromDesc(Font(u"No Such Family 4711", 10));
  EXPECT_FALSE(ResolvedFontFamily(unknown).empty());
  EXPECT_FALSE(ResolvedFontFile(unknown).empty());
  DeleteObject(unknown);
}

TEST(Fonts, SizeWeightAndUnderlineShowInTheText) {
  LeakCheck leaks;
  Surface s(200, 60);
  auto measure = [&](const Font& font) {
    HFONT f = CreateFontFromDesc(font);
    HGDIOBJ old = SelectObject(s.dc(), f);
    SIZE size;
    GetTextExtentPoint32A(s.dc(), "Hello", 5, &size);
    // The default font goes back before the deletion, so that the new font is no longer selected
    // and can be freed. LeakCheck would report it otherwise.
    SelectObject(s.dc(), old);
    DeleteObject(f);
    return size;
  };
  SIZE regular = measure(Font(u"Arial", 10)), bold = measure(Font(u"Arial", 10, true));
  SIZE big = measure(Font(u"Arial", 20));
  EXPECT_GT(bold.cx, regular.cx);
  EXPECT_GT(big.cx, regular.cx);
  EXPECT_GT(big.cy, regular.cy);
  auto ink = [&](const Font& font) {
    // The surface is shared by the calls, so ink from the previous font has to be cleared first.
    s.Fill(kWhite);
    HFONT f = CreateFontFromDesc(font);
    HGDIOBJ old = SelectObject(s.dc(), f);
    RECT r{0, 0, 200, 60};
    DrawTextA(s.dc(), "Hello", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(s.dc(), old);
    DeleteObject(f);
    return InkOf(s);
  };
  Font underlined(u"Arial", 10);
  underlined.SetUnderline(true);
  Ink plain = ink(Font(u"Arial", 10)), lined = ink(underlined);
  // An underline runs along the whole text. Asking for only half its width in extra pixels leaves
  // room for pixels it shares with the letters.
  EXPECT_GT(lined.size(), plain.size() + static_cast<size_t>(regular.cx) / 2);
}

TEST(WideCharToAnsi, Windows1252WithQuestionMarks) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  // U+0081 and U+008D keep their values because Windows-1252 assigns no character to those bytes.
  // U+0080 becomes a question mark, because byte 0x80 already means the euro sign. An embedded NUL
  // is converted like any other character and does not end the result.
  const Case cases[] = {
      {u"abc", "abc"},
      {u"\u20AC", "\x80"},
      {u"\u00E9\u00FF\u00A0", "\xE9\xFF\xA0"},
      {u"\u201C\u201D\u2122\u0178", "\x93\x94\x99\x9F"},
      {u"\u0081\u008D", "\x81\x8D"},
      {u"\u0100", "?"},
      {u"\u0080", "?"},
      {u"\u4E2D", "?"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {u"\U0001F600", "?"},                            // a pair is one character
      {std::u16string(1, char16_t(0xD800)) + u"x", "?x"},  // unpaired high
      {std::u16string(1, char16_t(0xDC00)), "?"},          // unpaired low
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(gdi::WideCharToAnsi(c.in), c.out) << ToUtf8(c.in);
}

// DrawTextAsAnsi draws what DrawTextA draws of the text's ANSI form, count
// -1: the same glyphs for characters outside the code page, the same stop
// at a NUL, the same result and rectangle, drawing at once or recorded into
// a deferred bitmap.
TEST(DrawTextAsAnsi, DrawsWhatDrawTextADrawsOfTheAnsiForm) {
  const std::u16string texts[] = {
      u"Row 123",
      u"caf\u00E9 \u00FF\u00A0",
      u"\u20AC \u201C\u2122\u201D \u0178",
      u"\u0100\u0080\u4E2D",
      std::u16string(u"before\0after", 12),
      u"pair \U0001F600 end",
      std::u16string(u"lone ") + char16_t(0xD800) + u"x" + char16_t(0xDC00),
      u"A&B && &",
      u"two\r\nlines and a long one that wraps",
      u"",
  };
  const UINT formats[] = {DT_NOPREFIX | DT_WORDBREAK | DT_SINGLELINE | DT_VCENTER, 0,
                          DT_WORDBREAK, DT_SINGLELINE | DT_CENTER, DT_CALCRECT | DT_WORDBREAK};
  for (const std::u16string& text : texts) {
    for (UINT format : formats) {
      for (bool deferred : {false, true}) {
        SCOPED_TRACE(ToUtf8(text) + ", format " + std::to_string(format) +
                     (deferred ? ", deferred" : ""));
        Surface wide(120, 40), ansi(120, 40);
        // Only the wide surface is deferred. The ANSI one draws at once and gives the expected
        // picture in both rounds.
        if (deferred) SetBitmapDeferred(wide.bitmap(), true);
        for (const Surface* s : {&wide, &ansi}) {
          SetTextColor(s->dc(), kInk);
          SetBkMode(s->dc(), TRANSPARENT);
        }
        RECT wide_rect{3, 2, 110, 30}, ansi_rect = wide_rect;
        std::u16string terminated = text;
        terminated.push_back(u'\0');
        const std::string converted = WideCharToAnsi(terminated);
        // Count -1 ends the ANSI side at the first NUL, so of the 12 units with a NUL after
        // "before" both calls may draw only the first 6, even though the wide text carries its
        // full length. The rectangles are compared too, because DT_CALCRECT rewrites them.
        EXPECT_EQ(DrawTextAsAnsi(wide.dc(), text, &wide_rect, format),
                  DrawTextA(ansi.dc(), converted.c_str(), -1, &ansi_rect, format));
        EXPECT_EQ(wide_rect.right, ansi_rect.right);
        EXPECT_EQ(wide_rect.bottom, ansi_rect.bottom);
        // The wide bitmap is still deferred while its pixels are read, so reading has to show the
        // recorded text without deferral being switched off first.
        EXPECT_EQ(InkOf(wide), InkOf(ansi));
        if (deferred) SetBitmapDeferred(wide.bitmap(), false);
      }
    }
  }
}

// --- glyph fallback --------------------------------------------------------------

struct FallbackDraw {
  Ink ink;
  int width = 0;
  int ascent = 0;
};

// `text` in an 11-pixel face of `family` at (2, y), transparent.
FallbackDraw DrawWide(const char16_t* family, std::u16string_view text, bool fallback, int y = 4) {
  Surface s(80, 30);
  LOGFONTW lf{};
  lf.lfHeight = -11;
  std::u16string name(family);
  // The structure starts zeroed, so the copied name is terminated as long as it has at most 31
  // units.
  std::copy(name.begin(), name.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(s.dc(), font);
  // Fallback is a setting of the DC. It is set before both the drawing and the measuring, so the
  // width and the ink describe the same choice of glyphs.
  SetGlyphFallback(s.dc(), fallback);
  SetTextColor(s.dc(), kInk);
  SetBkMode(s.dc(), TRANSPARENT);
  TextOutW(s.dc(), 2, y, text.data(), static_cast<int>(text.size()));
  FallbackDraw out;
  SIZE size;
  GetTextExtentPoint32W(s.dc(), text.data(), static_cast<int>(text.size()), &size);
  out.width = size.cx;
  TEXTMETRICW tm;
  GetTextMetricsW(s.dc(), &tm);
  // This is the ascent of the selected font even when a glyph came from another face, which is
  // what lets the test line up two baselines.
  out.ascent = tm.tmAscent;
  out.ink = InkOf(s);
  SelectObject(s.dc(), old);
  DeleteObject(font);
  return out;
}

// Liberation Sans has neither the snowman U+2603 nor U+1F600 (a surrogate
// pair); DejaVu Sans has both. With fallback a character the font lacks is
// DejaVu's glyph on the font's own baseline, measured with DejaVu's
// advance; the characters the font has stay its own. Without it (the
// rows), the font's missing glyph, one for each unit of a pair.
TEST(GlyphFallback, AMissingCharacterComesFromAFaceThatHasIt) {
  const FallbackDraw plain_a = DrawWide(u"Liberation Sans", u"a", false);
  for (std::u16string_view missing : {std::u16string_view(u"\u2603"), std::u16string_view(u"\U0001F600")}) {
    SCOPED_TRACE(missing.size() == 1 ? "U+2603" : "U+1F600");
    const FallbackDraw with = DrawWide(u"Liberation Sans", missing, true);
    const FallbackDraw without = DrawWide(u"Liberation Sans", missing, false);
    // (DejaVu has both; with fallback on, a pair is one character to it too.)
    const FallbackDraw dejavu = DrawWide(u"DejaVu Sans", missing, true);
    ASSERT_FALSE(dejavu.ink.empty());
    EXPECT_EQ(with.width, dejavu.width);
    // Both drawings put the top of their cell at the same y, so their baselines differ by the
    // ascents. With ascents of 10 and 11, for example, DejaVu's glyph would have to move up by one
    // pixel.
    EXPECT_EQ(with.ink, Shifted(dejavu.ink, 0, with.ascent - dejavu.ascent))
        << "DejaVu's glyph on Liberation's baseline";
    EXPECT_NE(without.ink, with.ink) << "without fallback: the missing glyph";
    // Mixed text: the font's own glyphs around the fallback one.
    std::u16string mixed = u"a" + std::u16string(missing) + u"a";
    const FallbackDraw both = DrawWide(u"Liberation Sans", mixed, true);
    EXPECT_EQ(both.width, 2 * plain_a.width + dejavu.width);
    Ink expected = plain_a.ink;
    // Each drawing already starts at x = 2, so only the advances are added: one "a" before the
    // fallback glyph, one "a" and DejaVu's advance before the last letter.
    for (auto p : Shifted(dejavu.ink, plain_a.width, with.ascent - dejavu.ascent)) expected.insert(p);
    for (auto p : Shifted(plain_a.ink, plain_a.width + dejavu.width, 0)) expected.insert(p);
    EXPECT_EQ(both.ink, expected);
  }
  // A pair without fallback is two missing glyphs.
  const FallbackDraw pair = DrawWide(u"Liberation Sans", u"\U0001F600", false);
  const FallbackDraw one = DrawWide(u"Liberation Sans", u"\u2603", false);
  // U+1F600 is two UTF-16 units and the snowman is one, so the snowman's width is that of a single
  // missing glyph.
  EXPECT_EQ(pair.width, 2 * one.width);
}

}  // namespace
}  // namespace bx::gdi_test
