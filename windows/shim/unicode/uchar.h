// The one case-folding function the runtime takes from ICU, which the
// Windows build does not ship: platform/win32/win_text.cpp answers it from
// the system's own case mapping.
#pragma once

#include <cstdint>

typedef std::int32_t UChar32;
#define U_FOLD_CASE_DEFAULT 0

UChar32 u_foldCase(UChar32 c, std::uint32_t options);
