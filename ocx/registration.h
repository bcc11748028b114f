// Entering the control in the platform's registry and removing it again.
//
// Sections written (names compare without regard to case):
//   [CLSID\{class id}]      Class, InprocServer32 (the file's full path),
//                           ProgID, TypeLib (library id), Version, Control
//   [DorvaneListView.ListView]              CLSID
//   [TypeLib\{library id}\4.0]              HelpString, Lcid, Win32 (path)
#pragma once

#include <string>

#include "platform/runtime/dispatch.h"

namespace bx {

// SELFREG_E_CLASS: the registry could not be read or written.
inline constexpr HResult kSelfRegEClass = static_cast<HResult>(0x80040201);

// Both work on the registry file the platform names (RegistryFile::DefaultPath)
// under its lock, keeping every other entry.
HResult RegisterListView(const std::string& file_path);
HResult UnregisterListView();

// Why the last registration or unregistration of this thread failed (the
// registry file and the cause), or "" after one that succeeded.
const std::string& LastRegistrationError();

}  // namespace bx
