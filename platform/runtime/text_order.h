// The order in which the list sorts its rows: texts compared without regard
// to letter case by the collation rules of the user's locale.
#pragma once

#include <string>

#include "platform/runtime/types.h"

namespace bx {

// Negative, zero or positive as `a` sorts before, with or after `b`. The
// order is a strict weak order: equal texts (which may differ in letter case)
// compare 0, so a stable sort keeps them in their original order.
int CompareTexts(BStrView a, BStrView b);

// A byte string whose plain comparison gives the same order as CompareTexts.
std::string SortKey(BStrView text);

// The locale whose rules are used (for diagnostics and tests).
std::string CollationLocale();

}  // namespace bx
