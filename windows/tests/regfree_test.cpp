// The control without registration: this program's manifest names the
// BxList assembly, whose manifest (BxList.manifest, beside BxList.ocx in this
// program's folder) describes the class, its ProgID and the type library.
// Run in a Wine prefix where nothing of the control was ever registered.
#include <string>

#include "check.h"
#include "control/automation_table.h"
#include "mini_site.h"
#include "platform/win32/guid.h"

namespace {

using namespace bxtest;


bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Rows added and counted through the control's own IDispatch.
void UseRows(IDispatch* d, const wchar_t* text) {
  Late l(d);
  EXPECT_EQ(l.Method(L"Add", {Str(text)}), S_OK);
  EXPECT_EQ(l.GetLong(L"Count"), 1);
  EXPECT_EQ(l.GetText(L"Text", {I2(0)}), std::wstring(text));
}

TEST_CASE("nothing of the control is in the registry") {
  const std::wstring clsid = W(bx::ToString(bx::kCLSID_ListView));
  EXPECT_TRUE(!KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + clsid));
  EXPECT_TRUE(!KeyExists(HKEY_CLASSES_ROOT, W(bx::kListViewProgId)));
  EXPECT_TRUE(!KeyExists(HKEY_CLASSES_ROOT,
                         L"TypeLib\\" + W(bx::ToString(bx::kLIBID_DorvaneListView))));
  EXPECT_TRUE(!KeyExists(HKEY_CLASSES_ROOT,
                         L"Interface\\" + W(bx::ToString(bx::kIID__ListView))));
}

TEST_CASE("CoCreateInstance by class id") {
  IDispatch* d = nullptr;
  EXPECT_EQ(CoCreateInstance(ToGuid(bx::kCLSID_ListView), nullptr, CLSCTX_INPROC_SERVER,
                             IID_IDispatch, reinterpret_cast<void**>(&d)),
            S_OK);
  if (!d) return;
  UseRows(d, L"by class id");
  d->Release();
}

// What the object says its class is.
std::wstring ClassOf(IUnknown* u) {
  IPersist* p = nullptr;
  CLSID clsid{};
  if (FAILED(u->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&p)))) return L"?";
  p->GetClassID(&clsid);
  p->Release();
  wchar_t text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return text;
}

TEST_CASE("CoCreateInstance by ProgID") {
  // Through an activation context the ProgID may name the class by an alias
  // of its id (Wine gives one); creating it makes this control.
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(W(bx::kListViewProgId).c_str(), &clsid), S_OK);
  IDispatch* d = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&d)),
            S_OK);
  if (!d) return;
  EXPECT_EQ(ClassOf(d), W(bx::ToString(bx::kCLSID_ListView)));
  UseRows(d, L"by ProgID");
  d->Release();
}

TEST_CASE("the type library is found through the manifest") {
  ITypeLib* lib = nullptr;
  EXPECT_EQ(LoadRegTypeLib(ToGuid(bx::kLIBID_DorvaneListView), 4, 0, 0x409, &lib), S_OK);
  if (!lib) return;
  ITypeInfo* ti = nullptr;
  EXPECT_EQ(lib->GetTypeInfoOfGuid(ToGuid(bx::kIID__ListView), &ti), S_OK);
  if (ti) ti->Release();
  lib->Release();
}

TEST_CASE("hosted by the ATL control window class, created by ProgID") {
  AtlGetControl get = LoadAtlHost();
  EXPECT_TRUE(get);
  if (!get) return;
  HWND host = MakeHostWindow(200, 100);
  HWND ax = CreateWindowExW(0, L"AtlAxWin", W(bx::kListViewProgId).c_str(),
                            WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, host, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  EXPECT_TRUE(ax);
  IUnknown* unk = nullptr;
  if (ax) get(ax, &unk);
  EXPECT_TRUE(unk);
  if (unk) {
    IDispatch* d = nullptr;
    unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
    EXPECT_TRUE(d);
    if (d) {
      EXPECT_EQ(ClassOf(d), W(bx::ToString(bx::kCLSID_ListView)));
      UseRows(d, L"hosted");
      HWND control = ControlWindowOf(d);
      HWND canvas = FindWindowExW(control, nullptr, L"BxListCanvas", nullptr);
      EXPECT_TRUE(canvas && IsWindowVisible(canvas));
      d->Release();
    }
    unk->Release();
  }
  DestroyWindow(host);
  Pump();
}

}  // namespace

int main() {
  OleInitialize(nullptr);
  int rc = bxtest::RunAll();
  OleUninitialize();
  return rc;
}
