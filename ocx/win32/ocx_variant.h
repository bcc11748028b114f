// Conversions between the automation values of Windows (VARIANT, BSTR) and
// the platform's (bx::Variant, bx::BStr), for the members and events of
// the control file.
#pragma once

#include "platform/win32/windows_prelude.h"

#include "platform/runtime/variant.h"

namespace bx::win32 {

// How many references to VARIANTs in a row a value may pass through.
inline constexpr int kMaxRefDepth = 8;

BStr FromBstr(BSTR s);                 // a null BSTR is the empty string
BSTR ToBstr(BStrView s);               // a new BSTR; the caller frees it

// A VARIANT as the platform's value. Fonts and pictures become the
// platform's Font and Picture; another object becomes a late-bound proxy
// that calls it through IDispatch. By-reference forms are read through.
Variant FromVariant(const VARIANT& v);
// A platform value into `out` (which must be cleared by the caller with
// VariantClear). By-reference forms are written as their current value.
HRESULT ToVariant(const Variant& v, VARIANT& out);

}  // namespace bx::win32
