/*
 * Writes and removes the registry entries for the control's class, its ProgID and its type
 * library. Both operations make their changes in a callback given to RegistryFile::Update and turn
 * an exception into kSelfRegEClass, with the reason kept per thread for LastRegistrationError. The
 * same helpers build the section names on both paths, so that removal finds what registration
 * wrote.
 */
#include "ocx/registration.h"

#include <cstdio>
#include <exception>

#include "control/automation_table.h"
#include "platform/soft/registry_file.h"

namespace bx {
namespace {

std::string ClassSection() { return "CLSID\\" + ToString(kCLSID_ListView); }

// Part of the library's section name, so 4 and 0 give "4.0". After a change of version, removal
// looks for the new section and leaves one written under the old number.
std::string LibraryVersion() {
  const TypeLibDesc& lib = ListViewTypeLib();
  return std::to_string(lib.major) + "." + std::to_string(lib.minor);
}

thread_local std::string last_error;

HResult Failed(const std::exception& e) {
  last_error = e.what();
  // An empty last_error means success, so a failure without a message gets a general one.
  if (last_error.empty()) last_error = "the registry file could not be changed";
  return kSelfRegEClass;
}

std::string LibrarySection() {
  return "TypeLib\\" + ToString(kLIBID_DorvaneListView) + "\\" + LibraryVersion();
}

}  // namespace

const std::string& LastRegistrationError() { return last_error; }

HResult RegisterListView(const std::string& file_path) {
  const TypeLibDesc& lib = ListViewTypeLib();
  try {
    soft::RegistryFile::Update(soft::RegistryFile::DefaultPath(), [&](soft::RegistryData& reg) {
      const std::string cls = ClassSection();
      reg.Set(cls, "Class", std::string(lib.coclass));
      reg.Set(cls, "InprocServer32", file_path);
      reg.Set(cls, "ProgID", kListViewProgId);
      reg.Set(cls, "TypeLib", ToString(kLIBID_DorvaneListView));
      reg.Set(cls, "Version", LibraryVersion());
      reg.Set(cls, "Control", "1");
      reg.Set(kListViewProgId, "CLSID", ToString(kCLSID_ListView));
      char lcid[16];
      // Written in hexadecimal: 1033 becomes "0x409".
      std::snprintf(lcid, sizeof lcid, "0x%x", lib.lcid);
      const std::string tl = LibrarySection();
      reg.Set(tl, "HelpString", std::string(lib.help));
      reg.Set(tl, "Lcid", lcid);
      reg.Set(tl, "Win32", file_path);
    });
  } catch (const std::exception& e) {
    return Failed(e);
  }
  last_error.clear();
  return S_OK_;
}

HResult UnregisterListView() {
  try {
    soft::RegistryFile::Update(soft::RegistryFile::DefaultPath(), [&](soft::RegistryData& reg) {
      reg.RemoveSection(ClassSection());
      reg.RemoveSection(LibrarySection());
      // The ProgID goes only while it still names this class: another
      // registration may have taken the name over since.
      auto clsid = reg.Get(kListViewProgId, "CLSID");
      if (clsid && ParseGuid(*clsid) == kCLSID_ListView) reg.RemoveSection(kListViewProgId);
    });
  } catch (const std::exception& e) {
    return Failed(e);
  }
  last_error.clear();
  return S_OK_;
}

}  // namespace bx
