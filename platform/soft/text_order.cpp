#include "platform/runtime/text_order.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <cstring>
#include <vector>

namespace bx {
namespace {

// The user's locale as ICU derives it from the environment. The POSIX locale
// ("C") maps to a collation that orders capitals before all small letters,
// which would make case matter, so it is replaced by plain English rules.
std::string ChooseLocale() {
  std::string name = uloc_getDefault();
  if (name.empty() || name.rfind("en_US_POSIX", 0) == 0 || name == "c" || name == "C") {
    return "en_US";
  }
  return name;
}

// One collator for the process: the control runs on one thread, and opening
// a collator is far dearer than using it.
UCollator* Collator() {
  static UCollator* collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open(ChooseLocale().c_str(), &status);
    if (U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      c = ucol_open("", &status);  // the root rules, always present
    }
    // Secondary strength: accents count, letter case does not.
    ucol_setStrength(c, UCOL_SECONDARY);
    return c;
  }();
  return collator;
}

}  // namespace

int CompareTexts(BStrView a, BStrView b) {
  UCollationResult r = ucol_strcoll(Collator(), reinterpret_cast<const UChar*>(a.data()),
                                    static_cast<int32_t>(a.size()),
                                    reinterpret_cast<const UChar*>(b.data()),
                                    static_cast<int32_t>(b.size()));
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

std::string SortKey(BStrView text) {
  const UChar* s = reinterpret_cast<const UChar*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  // Most keys fit the buffer on the stack, so the key is allocated once, at
  // its size; a longer one is made again at the size ICU asked for.
  uint8_t buffer[128];
  int32_t need = ucol_getSortKey(Collator(), s, n, buffer, static_cast<int32_t>(sizeof buffer));
  // The key ends in a NUL byte that is not part of the order.
  const auto withoutNul = [](int32_t length) {
    return length > 0 ? static_cast<size_t>(length - 1) : size_t{0};
  };
  if (need <= static_cast<int32_t>(sizeof buffer))
    return std::string(reinterpret_cast<const char*>(buffer), withoutNul(need));
  std::string key(static_cast<size_t>(need), '\0');
  need = ucol_getSortKey(Collator(), s, n, reinterpret_cast<uint8_t*>(key.data()), need);
  key.resize(withoutNul(need));
  return key;
}

std::string CollationLocale() {
  UErrorCode status = U_ZERO_ERROR;
  const char* name = ucol_getLocaleByType(Collator(), ULOC_VALID_LOCALE, &status);
  return U_SUCCESS(status) && name ? name : "";
}

}  // namespace bx
