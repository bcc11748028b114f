// Text services of the Windows build: the sort order of the rows from the
// system's collation of the user's locale, and simple case folding, both
// from kernel32 in place of ICU.
#include "platform/win32/windows_prelude.h"

#include <string>

#include <unicode/uchar.h>

#include "platform/runtime/text_order.h"

UChar32 u_foldCase(UChar32 c, std::uint32_t /*options*/);

UChar32 u_foldCase(UChar32 c, std::uint32_t /*options*/) {
  if (c < 0 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  WCHAR in = static_cast<WCHAR>(c), out = in;
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, &in, 1, &out, 1, nullptr, nullptr,
                      0) != 1)
    return c;
  return out;
}

namespace bx {
namespace {

// Accents count and letter case does not, the same strength the Linux build
// asks of its collator.
constexpr DWORD kFlags = NORM_IGNORECASE;

LPCWSTR W(BStrView s) { return reinterpret_cast<LPCWSTR>(s.data()); }

}  // namespace

int CompareTexts(BStrView a, BStrView b) {
  int r = ::CompareStringEx(LOCALE_NAME_USER_DEFAULT, kFlags, W(a), static_cast<int>(a.size()),
                            W(b), static_cast<int>(b.size()), nullptr, nullptr, 0);
  if (r == CSTR_LESS_THAN) return -1;
  if (r == CSTR_GREATER_THAN) return 1;
  if (r == CSTR_EQUAL) return 0;
  // The comparison itself failed: fall back to the order of the code units
  // of the folded texts, which is still a strict weak order.
  BStr fa = FoldCase(a), fb = FoldCase(b);
  return fa < fb ? -1 : (fb < fa ? 1 : 0);
}

std::string SortKey(BStrView text) {
  const int n = static_cast<int>(text.size());
  int need = ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | kFlags, W(text), n,
                             nullptr, 0, nullptr, nullptr, 0);
  if (need <= 0) return {};
  std::string key(static_cast<size_t>(need), '\0');
  need = ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | kFlags, W(text), n,
                         reinterpret_cast<LPWSTR>(key.data()), need, nullptr, nullptr, 0);
  // The key ends in a NUL byte that is not part of the order.
  key.resize(need > 0 ? static_cast<size_t>(need - 1) : 0);
  return key;
}

std::string CollationLocale() {
  WCHAR name[LOCALE_NAME_MAX_LENGTH] = {};
  int n = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  std::string out;
  for (int i = 0; i + 1 < n; ++i) out.push_back(static_cast<char>(name[i] < 0x80 ? name[i] : '?'));
  return out;
}

}  // namespace bx
