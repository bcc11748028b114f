// The exports of the control file (BxList.ocx). A host loads the file,
// looks these up by name and calls them; nothing else of the file is used.
#pragma once

#include "platform/host/container.h"
#include "platform/runtime/typeinfo.h"

extern "C" {

// Enter the class in the registry (the per-user registry file, or the file
// named by the environment variable BXLIST_REGISTRY), and remove it.
bx::HResult DllRegisterServer();
bx::HResult DllUnregisterServer();
// After one of them failed in this thread: what failed and why (the registry
// file and the cause, "" after a success). The text lives until the next call.
const char* BxListLastError();

// `iid` must be kIID_IControlClass; `*out` then receives a bx::IControlClass*
// that lives as long as the loaded file (no release needed).
bx::HResult DllGetClassObject(const bx::Guid* clsid, const bx::Guid* iid, void** out);

// S_OK (0) when no object made by the file and no server lock is alive,
// S_FALSE (1) otherwise.
bx::HResult DllCanUnloadNow();

// The file's resources, by type and id: "TYPELIB" 1 (the type library
// source), "VERSION" 1 (the version block as text), "BITMAP" 30000 (the
// designer picture as a BMP file). Returns 0 and fills data/size when found.
int BxListResource(const char* type, int id, const unsigned char** data, unsigned long* size);
}

namespace bx {
// {6E1D2F4A-6B1C-4C7E-9A51-2B0C7D3E9F10}
inline constexpr Guid kIID_IControlClass = {
    0x6E1D2F4A, 0x6B1C, 0x4C7E, {0x9A, 0x51, 0x2B, 0x0C, 0x7D, 0x3E, 0x9F, 0x10}};
}  // namespace bx
