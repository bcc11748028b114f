// The exports of BxList.ocx on Windows: the class object, the unload check
// and self-registration (the class, its ProgID, and the type library from
// the file's own TYPELIB resource).
#include "platform/win32/windows_prelude.h"

#include <string>

#include "control/automation_table.h"
#include "ocx/win32/ocx_control.h"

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

// One value under HKEY_CLASSES_ROOT\key; an empty name is the default value.
bool SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                      nullptr) != ERROR_SUCCESS)
    return false;
  LONG r = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
  return r == ERROR_SUCCESS;
}

void DeleteTree(const std::wstring& key) { RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()); }

}  // namespace
}  // namespace bx::win32

using namespace bx::win32;

extern "C" {

HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  GUID want;
  const bx::Guid& g = bx::kCLSID_ListView;
  want.Data1 = g.data1;
  want.Data2 = g.data2;
  want.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) want.Data4[i] = g.data4[i];
  if (clsid != want) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, out);
}

HRESULT __stdcall DllCanUnloadNow() { return (g_objects > 0 || g_locks > 0) ? S_FALSE : S_OK; }

HRESULT __stdcall DllRegisterServer() {
  const std::wstring path = ModulePath();
  if (path.empty()) return SELFREG_E_CLASS;
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
  if (FAILED(hr)) return SELFREG_E_TYPELIB;
  hr = RegisterTypeLib(lib, const_cast<OLECHAR*>(path.c_str()), nullptr);
  lib->Release();
  if (FAILED(hr)) return SELFREG_E_TYPELIB;

  const std::wstring clsid = GuidText(bx::kCLSID_ListView);
  const std::wstring libid = GuidText(bx::kLIBID_DorvaneListView);
  const std::string p = bx::kListViewProgId;
  const std::wstring progid(p.begin(), p.end());
  const std::wstring key = L"CLSID\\" + clsid;
  bool ok = SetValue(key, nullptr, L"ListView Control") &&
            SetValue(key + L"\\InprocServer32", nullptr, path) &&
            SetValue(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
            SetValue(key + L"\\ProgID", nullptr, progid) &&
            SetValue(key + L"\\TypeLib", nullptr, libid) &&
            SetValue(key + L"\\Version", nullptr, L"4.0") &&
            SetValue(key + L"\\Control", nullptr, L"") &&
            SetValue(key + L"\\ToolboxBitmap32", nullptr, path + L", 30000") &&
            SetValue(key + L"\\MiscStatus", nullptr, L"0") &&
            SetValue(key + L"\\MiscStatus\\1", nullptr, L"131473") &&
            SetValue(progid, nullptr, L"ListView Control") &&
            SetValue(progid + L"\\CLSID", nullptr, clsid);
  return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT __stdcall DllUnregisterServer() {
  const std::wstring clsid = GuidText(bx::kCLSID_ListView);
  const std::string p = bx::kListViewProgId;
  DeleteTree(L"CLSID\\" + clsid);
  DeleteTree(std::wstring(p.begin(), p.end()));
  GUID libid;
  const bx::Guid& g = bx::kLIBID_DorvaneListView;
  libid.Data1 = g.data1;
  libid.Data2 = g.data2;
  libid.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) libid.Data4[i] = g.data4[i];
  const bx::TypeLibDesc& lib = bx::ListViewTypeLib();
  #ifdef _WIN64
  const SYSKIND kind = SYS_WIN64;
#else
  const SYSKIND kind = SYS_WIN32;
#endif
  HRESULT hr = UnRegisterTypeLib(libid, lib.major, lib.minor, lib.lcid, kind);
  // A library that was not registered is no failure of the removal.
  if (FAILED(hr) && hr != TYPE_E_REGISTRYACCESS && hr != TYPE_E_LIBNOTREGISTERED) return hr;
  return S_OK;
}

}  // extern "C"
