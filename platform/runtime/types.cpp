#include "platform/runtime/types.h"

#include <unicode/uchar.h>

namespace bx {

namespace {

// One UTF-8 sequence at utf8[at], read by its lead byte. `length` is 0 when no
// sequence starts there: a continuation byte or an unused lead byte, a missing
// continuation byte, or a text that ends inside the sequence. `in_range` is
// false for an overlong form and for a value beyond U+10FFFF; what to do with
// an encoded surrogate is left to the caller.
struct Utf8Sequence {
  std::size_t length = 0;
  char32_t code_point = 0;
  bool in_range = false;
};

Utf8Sequence ReadSequence(std::string_view utf8, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(utf8[at]);
  if (lead < 0x80) return {1, lead, true};
  std::size_t extra;
  char32_t cp, min;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (utf8.size() - at <= extra) return {};
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char trail = static_cast<unsigned char>(utf8[at + k]);
    if ((trail & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (trail & 0x3F);
  }
  return {extra + 1, cp, cp >= min && cp <= 0x10FFFF};
}

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The length of the run of ASCII bytes that starts the text.
std::size_t AsciiPrefix(std::string_view utf8) {
  std::size_t n = 0;
  while (n < utf8.size() && static_cast<unsigned char>(utf8[n]) < 0x80) ++n;
  return n;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(BStr& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

BStr ToBStr(std::string_view utf8) {
  // ASCII bytes are their own units; most texts are nothing else.
  const std::size_t ascii = AsciiPrefix(utf8);
  BStr out(utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(ascii));
  if (ascii == utf8.size()) return out;
  out.reserve(utf8.size());
  // A byte that starts no sequence is replaced on its own, so that the bytes
  // after it are still read; an encoded surrogate is kept as its unit.
  for (std::size_t i = ascii; i < utf8.size();) {
    const Utf8Sequence s = ReadSequence(utf8, i);
    i += s.length == 0 ? 1 : s.length;
    AppendUtf16(out, s.in_range ? s.code_point : 0xFFFD);
  }
  return out;
}

bool NextCodePoint(std::string_view utf8, std::size_t& at, char32_t& code_point) {
  if (at >= utf8.size()) return false;
  const Utf8Sequence s = ReadSequence(utf8, at);
  if (s.length == 0 || !s.in_range || IsSurrogate(s.code_point)) return false;
  code_point = s.code_point;
  at += s.length;
  return true;
}

bool TryToBStr(std::string_view utf8, BStr& out) {
  out.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c;
    if (!NextCodePoint(utf8, i, c)) return false;
    AppendUtf16(out, c);
  }
  return true;
}

std::string ToUtf8(BStrView text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsSurrogate(cp)) {
      cp = 0xFFFD;  // an unpaired surrogate has no UTF-8 form
    }
    AppendUtf8(out, cp);
  }
  return out;
}

BStr FoldCase(BStrView text) {
  BStr out(text);
  // Simple (one unit to one unit) folding of the Basic Multilingual Plane;
  // surrogates are left alone.
  for (char16_t& c : out) {
    if (c < 0x80) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    } else if (c < 0xD800 || c > 0xDFFF) {
      UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
      if (f <= 0xFFFF) c = static_cast<char16_t>(f);
    }
  }
  return out;
}

bool EqualsNoCase(BStrView a, BStrView b) {
  if (a.size() != b.size()) return false;
  // Letters of ASCII fold to their lower case and nothing else folds to
  // one, so two ASCII texts compare without folding them whole.
  bool ascii = true;
  for (size_t i = 0; i < a.size() && ascii; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= 0x80 || y >= 0x80) {
      ascii = false;
      break;
    }
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  if (ascii) return true;
  return FoldCase(a) == FoldCase(b);
}

}  // namespace bx
