// The control's IDispatch on Windows: names and calls bound by the control's
// own dispatch layer (control/automation.*), the one the Linux build uses,
// with the system's VARIANTs converted in and out around it.
#pragma once

#include "platform/win32/windows_prelude.h"

#include "platform/runtime/dispatch.h"
#include "platform/runtime/typeinfo.h"

namespace bx::win32 {

// GetIDsOfNames: the first name is a member of `itf`, the others its
// parameters' names (their positions, for named arguments).
HRESULT IdsOfNames(const InterfaceDesc& itf, LPOLESTR* names, UINT count, DISPID* ids);

// Invoke through `object`. Every argument is converted in; one passed by
// reference (a typed reference or a reference to a VARIANT, as script hosts
// pass their variables) for a by-reference parameter gets back what the
// member wrote there, converted. Named arguments are placed by position.
HRESULT InvokeBound(IDispatchObject& object, const InterfaceDesc& itf, DISPID id, WORD flags,
                    DISPPARAMS* params, VARIANT* result, UINT* arg_err);

}  // namespace bx::win32
