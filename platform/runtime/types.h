// Scalar types of the control runtime: 16-bit integers and booleans, 32-bit
// colours, counted UTF-16 strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bx {

using Integer = std::int16_t;   // row indexes, counts, pixel positions
using Long = std::int32_t;
using Single = float;
using Double = double;

// Booleans of the automation world are 16 bits wide: true is -1, false is 0.
using Boolean = std::int16_t;
inline constexpr Boolean kTrue = -1;
inline constexpr Boolean kFalse = 0;
constexpr Boolean ToBoolean(bool b) { return b ? kTrue : kFalse; }
constexpr bool IsTrue(Boolean b) { return b != 0; }

// An OLE colour: 0x00BBGGRR, or 0x80000000 + n for system colour n.
using OleColor = std::uint32_t;
inline constexpr OleColor kOleSystemColorFlag = 0x80000000u;
constexpr OleColor OleSystemColor(int index) {
  return kOleSystemColorFlag | static_cast<OleColor>(index);
}
// Whether the top byte marks a system colour; the index may still be one no
// system colour has.
constexpr bool IsOleSystemColor(OleColor color) {
  return (color & 0xFF000000u) == kOleSystemColorFlag;
}
constexpr int OleSystemColorIndex(OleColor color) { return static_cast<int>(color & 0x00FFFFFFu); }
// A plain RGB value 0x00BBGGRR.
using ColorRef = std::uint32_t;

// Strings are counted UTF-16 and may hold NUL characters.
using BStr = std::u16string;
using BStrView = std::u16string_view;

BStr ToBStr(std::string_view utf8);       // UTF-8 -> UTF-16 (bad bytes become U+FFFD)
std::string ToUtf8(BStrView text);        // UTF-16 -> UTF-8 (lone surrogates become U+FFFD)

// Strict UTF-8 for text that must be refused rather than repaired: malformed
// bytes, overlong forms, values beyond U+10FFFF and encoded surrogates fail.
// NextCodePoint reads one code point at utf8[at] and moves `at` past it (on
// failure `at` stays put); TryToBStr converts a whole text.
bool NextCodePoint(std::string_view utf8, std::size_t& at, char32_t& code_point);
bool TryToBStr(std::string_view utf8, BStr& out);
// Appends one code point (at most U+10FFFF) in the given encoding.
void AppendUtf8(std::string& out, char32_t code_point);
void AppendUtf16(BStr& out, char32_t code_point);

// Case-insensitive comparison of identifiers and keys (simple case folding).
bool EqualsNoCase(BStrView a, BStrView b);
BStr FoldCase(BStrView text);

}  // namespace bx
