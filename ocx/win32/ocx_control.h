// The ActiveX side of the control on Windows: one COM object per ListView
// that gives a host the dual interface _ListView (bound through the type
// library's own type information, so names, identifiers, optional
// arguments and refusals are those every automation client expects), the
// events of __ListView through a connection point, and the interfaces a
// container uses to site, activate, draw and save the control.
#pragma once

#include "platform/win32/windows_prelude.h"

#include "BxList_h.h"

namespace bx::win32 {

// Objects alive and server locks, for DllCanUnloadNow.
extern LONG g_objects;
extern LONG g_locks;

// The module's own file, and its type library loaded from it.
HMODULE ThisModule();
HRESULT LoadOwnTypeLib(ITypeLib** out);

// Makes a new control (no aggregation).
HRESULT CreateListView(IUnknown* outer, REFIID riid, void** out);

}  // namespace bx::win32
