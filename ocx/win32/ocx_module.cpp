// The exports of BxList.ocx on Windows: the class object, the unload check
// and self-registration (the class, its ProgID, and the type library from
// the file's own TYPELIB resource), for the machine or for one user.
#include "platform/win32/windows_prelude.h"

#include <string>

#include "control/automation_table.h"
#include "ocx/win32/ocx_control.h"
#include "platform/win32/guid.h"

// In oleaut32 (and its import library) but not in mingw-w64's oleauto.h.
extern "C" {
WINOLEAUTAPI RegisterTypeLibForUser(ITypeLib* lib, OLECHAR* path, OLECHAR* help_dir);
WINOLEAUTAPI UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                      SYSKIND kind);
}

namespace bx::win32 {
namespace {

std::wstring GuidText(const Guid& g) {
  std::string s = ToString(g);
  return std::wstring(s.begin(), s.end());
}

std::wstring ModulePath() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(ThisModule(), path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::wstring(path, n);
}

class ClassFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The one class object lives as long as the file is loaded.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    return CreateListView(outer, riid, out);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock) {
      InterlockedIncrement(&g_locks);
    } else if (InterlockedDecrement(&g_locks) < 0) {
      // An unlock without a lock is ignored rather than going negative.
      InterlockedIncrement(&g_locks);
    }
    return S_OK;
  }
};

ClassFactory g_factory;

// This file's architecture, and the other one's, whose registration of the
// same class and library may stand beside this one's (32-bit hosts on 64-bit
// Windows). The ProgID and the TypeLib key are shared between the two; the
// class keys are each architecture's own.
#ifdef _WIN64
constexpr SYSKIND kSysKind = SYS_WIN64;
constexpr const wchar_t* kSysKindKey = L"win64";
constexpr const wchar_t* kOtherSysKindKey = L"win32";
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr SYSKIND kSysKind = SYS_WIN32;
constexpr const wchar_t* kSysKindKey = L"win32";
constexpr const wchar_t* kOtherSysKindKey = L"win64";
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

// Where the registration goes: the machine's classes (HKEY_CLASSES_ROOT, as
// an administrator registers), or the user's own (HKCU\Software\Classes).
class Classes {
 public:
  explicit Classes(bool user) : user_(user) {
    if (!user_) {
      root_ = HKEY_CLASSES_ROOT;
    } else if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0,
                               KEY_ALL_ACCESS, nullptr, &root_, nullptr) != ERROR_SUCCESS) {
      root_ = nullptr;
    }
  }
  ~Classes() {
    if (user_ && root_) RegCloseKey(root_);
  }
  Classes(const Classes&) = delete;
  Classes& operator=(const Classes&) = delete;

  bool ok() const { return root_ != nullptr; }
  HKEY root() const { return root_; }
  bool user() const { return user_; }

  // One value under key; an empty name is the default value.
  // view: 0 for this architecture's view of the registry, or the other's.
  bool Set(const std::wstring& key, const wchar_t* name, const std::wstring& value,
           REGSAM view = 0) const {
    HKEY h = nullptr;
    if (RegCreateKeyExW(root_, key.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
      return false;
    LONG r = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return r == ERROR_SUCCESS;
  }
  bool Exists(const std::wstring& key, REGSAM view = 0) const {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root_, key.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
  }
  // Removes key and what is under it; a key that is not there is no failure.
  bool DeleteTree(const std::wstring& key) const {
    LONG r = RegDeleteTreeW(root_, key.c_str());
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
  }
  // Removes key if nothing is left under it (no subkeys, no values).
  void DeleteIfEmpty(const std::wstring& key) const {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root_, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return;
    DWORD subkeys = 0, values = 0;
    LONG r = RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                              nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(h);
    if (r == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyW(root_, key.c_str());
  }

 private:
  bool user_;
  HKEY root_ = nullptr;
};

// While it lives, HKEY_CLASSES_ROOT of this process is the user's classes.
// The per-user type-library functions write there on Windows; Wine's forward
// to the machine-wide ones, which then write there too instead of into the
// machine's classes.
class ClassesRootIsUsers {
 public:
  explicit ClassesRootIsUsers(const Classes& classes)
      : on_(RegOverridePredefKey(HKEY_CLASSES_ROOT, classes.root()) == ERROR_SUCCESS) {}
  ~ClassesRootIsUsers() {
    if (on_) RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  }
  ClassesRootIsUsers(const ClassesRootIsUsers&) = delete;
  ClassesRootIsUsers& operator=(const ClassesRootIsUsers&) = delete;

 private:
  bool on_;
};

// TypeLib\{libid}\major.minor, and the key of one locale under it.
std::wstring TypeLibVersionKey() {
  const bx::TypeLibDesc& lib = bx::ListViewTypeLib();
  return L"TypeLib\\" + GuidText(lib.libid) + L"\\" + std::to_wstring(lib.major) + L"." +
         std::to_wstring(lib.minor);
}
std::wstring LocaleKey(LCID lcid) {
  wchar_t hex[16];
  wsprintfW(hex, L"%x", static_cast<unsigned>(lcid));
  return TypeLibVersionKey() + L"\\" + hex;
}

HRESULT RegisterTypeLibrary(const Classes& classes, const std::wstring& path) {
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
  if (FAILED(hr)) return SELFREG_E_TYPELIB;
  OLECHAR* file = const_cast<OLECHAR*>(path.c_str());
  if (classes.user()) {
    ClassesRootIsUsers redirect(classes);
    hr = RegisterTypeLibForUser(lib, file, nullptr);
  } else {
    hr = RegisterTypeLib(lib, file, nullptr);
  }
  lib->Release();
  if (FAILED(hr)) return SELFREG_E_TYPELIB;
  // The library's own locale (0x409) is registered above; the neutral locale
  // is where Wine's type-library marshaler looks it up, so it is written too.
  if (!classes.Set(LocaleKey(0) + L"\\" + kSysKindKey, nullptr, path)) return SELFREG_E_TYPELIB;
  return S_OK;
}

// The keys the library's registration writes for its two interfaces, in the
// given view: the dual interface goes through the type-library marshaler,
// the event interface through the dispatch one.
void WriteInterfaceKeys(const Classes& classes, REGSAM view) {
  const bx::TypeLibDesc& lib = bx::ListViewTypeLib();
  const struct {
    const bx::InterfaceDesc* itf;
    const wchar_t* proxy;
  } interfaces[] = {{lib.default_interface, L"{00020424-0000-0000-C000-000000000046}"},
                    {lib.source_interface, L"{00020420-0000-0000-C000-000000000046}"}};
  for (const auto& i : interfaces) {
    if (!i.itf) continue;
    const std::wstring key = L"Interface\\" + GuidText(i.itf->iid);
    if (classes.Exists(key, view)) continue;
    const std::string name(i.itf->name);
    classes.Set(key, nullptr, std::wstring(name.begin(), name.end()), view);
    classes.Set(key + L"\\ProxyStubClsid", nullptr, i.proxy, view);
    classes.Set(key + L"\\ProxyStubClsid32", nullptr, i.proxy, view);
    classes.Set(key + L"\\TypeLib", nullptr, GuidText(lib.libid), view);
    classes.Set(key + L"\\TypeLib", L"Version",
                std::to_wstring(lib.major) + L"." + std::to_wstring(lib.minor), view);
  }
}

HRESULT UnregisterTypeLibrary(const Classes& classes) {
  const bx::TypeLibDesc& lib = bx::ListViewTypeLib();
  const std::wstring neutral = LocaleKey(0);
  if (!classes.DeleteTree(neutral + L"\\" + kSysKindKey)) return SELFREG_E_TYPELIB;
  classes.DeleteIfEmpty(neutral);
  // Only a library that is registered is removed: the system's removal
  // refuses one that is not, and that is no failure of unregistering.
  if (classes.Exists(LocaleKey(lib.lcid) + L"\\" + kSysKindKey)) {
    const GUID libid = ToGuid(lib.libid);
    HRESULT hr;
    if (classes.user()) {
      ClassesRootIsUsers redirect(classes);
      hr = UnRegisterTypeLibForUser(libid, lib.major, lib.minor, lib.lcid, kSysKind);
    } else {
      hr = UnRegisterTypeLib(libid, lib.major, lib.minor, lib.lcid, kSysKind);
    }
    if (FAILED(hr)) return SELFREG_E_TYPELIB;
    // Where the system shares the interface keys between the architectures
    // (Wine does), the removal took them from the other architecture's
    // registration too: they are written back for it.
    if (classes.Exists(LocaleKey(lib.lcid) + L"\\" + kOtherSysKindKey))
      WriteInterfaceKeys(classes, kOtherView);
  }
  // What the other architecture registered stays; empty keys go.
  classes.DeleteIfEmpty(TypeLibVersionKey());
  classes.DeleteIfEmpty(L"TypeLib\\" + GuidText(lib.libid));
  return S_OK;
}

HRESULT Register(bool user) {
  const std::wstring path = ModulePath();
  if (path.empty()) return SELFREG_E_CLASS;
  Classes classes(user);
  if (!classes.ok()) return SELFREG_E_CLASS;
  HRESULT hr = RegisterTypeLibrary(classes, path);
  if (FAILED(hr)) return hr;

  const std::wstring clsid = GuidText(bx::kCLSID_ListView);
  const std::wstring libid = GuidText(bx::kLIBID_DorvaneListView);
  const std::string p = bx::kListViewProgId;
  const std::wstring progid(p.begin(), p.end());
  const std::wstring key = L"CLSID\\" + clsid;
  bool ok = classes.Set(key, nullptr, L"ListView Control") &&
            classes.Set(key + L"\\InprocServer32", nullptr, path) &&
            classes.Set(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
            classes.Set(key + L"\\ProgID", nullptr, progid) &&
            classes.Set(key + L"\\TypeLib", nullptr, libid) &&
            classes.Set(key + L"\\Version", nullptr, L"4.0") &&
            classes.Set(key + L"\\Control", nullptr, L"") &&
            classes.Set(key + L"\\ToolboxBitmap32", nullptr, path + L", 30000") &&
            classes.Set(key + L"\\MiscStatus", nullptr, L"0") &&
            classes.Set(key + L"\\MiscStatus\\1", nullptr, L"131473") &&
            classes.Set(progid, nullptr, L"ListView Control") &&
            classes.Set(progid + L"\\CLSID", nullptr, clsid);
  return ok ? S_OK : SELFREG_E_CLASS;
}

// Removes what Register wrote; what is already gone is no failure, so
// unregistering twice succeeds both times.
HRESULT Unregister(bool user) {
  Classes classes(user);
  if (!classes.ok()) return SELFREG_E_CLASS;
  const std::string p = bx::kListViewProgId;
  const std::wstring clsid = L"CLSID\\" + GuidText(bx::kCLSID_ListView);
  bool ok = classes.DeleteTree(clsid);
  // The ProgID is shared with the other architecture's class: it stays while
  // that is registered.
  if (!classes.Exists(clsid, kOtherView)) ok = classes.DeleteTree(std::wstring(p.begin(), p.end())) && ok;
  HRESULT hr = UnregisterTypeLibrary(classes);
  if (FAILED(hr)) return hr;
  // The user's containers that registering made and nothing else uses.
  if (user) {
    for (const wchar_t* key : {L"CLSID", L"TypeLib", L"Interface"}) classes.DeleteIfEmpty(key);
  }
  return ok ? S_OK : SELFREG_E_CLASS;
}

}  // namespace
}  // namespace bx::win32

using namespace bx::win32;

extern "C" {

HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != ToGuid(bx::kCLSID_ListView)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, out);
}

HRESULT __stdcall DllCanUnloadNow() { return (g_objects > 0 || g_locks > 0) ? S_FALSE : S_OK; }

// For the machine (administrators): the class, its ProgID and the type
// library under HKEY_CLASSES_ROOT.
HRESULT __stdcall DllRegisterServer() { return Register(false); }
HRESULT __stdcall DllUnregisterServer() { return Unregister(false); }

// `regsvr32 /n /i:user` registers for the current user only (no
// administrator rights needed), under HKCU\Software\Classes; `/u /n /i:user`
// removes that registration. Without a command line it is the machine's.
HRESULT __stdcall DllInstall(BOOL install, LPCWSTR command) {
  bool user = false;
  if (command && *command) {
    if (lstrcmpiW(command, L"user") != 0) return E_INVALIDARG;
    user = true;
  }
  return install ? Register(user) : Unregister(user);
}

}  // extern "C"
