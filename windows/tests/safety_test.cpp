// IObjectSafety of the registered control: safe for scripting on its
// automation interfaces, safe for initialisation on its persistence
// interfaces, and no answer for any other interface.
#include <objsafe.h>

#include <string>

#include "check.h"
#include "control/automation_table.h"
#include "mini_site.h"
#include "platform/win32/guid.h"

namespace {

// The two option bits are kept apart so that each table row below names exactly one: automation
// interfaces get the caller bit, persistence interfaces the data bit.
constexpr DWORD kCaller = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
constexpr DWORD kData = INTERFACESAFE_FOR_UNTRUSTED_DATA;

// Owns two references to one newly created control: its IUnknown, and the IObjectSafety queried
// from that. Either pointer stays null when its step fails, so a test checks safety before calling
// through it.
struct Safety {
  IUnknown* object = nullptr;
  IObjectSafety* safety = nullptr;
  Safety() {
    CoCreateInstance(ToGuid(bx::kCLSID_ListView), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                     reinterpret_cast<void**>(&object));
    EXPECT_TRUE(object);
    if (object) object->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety));
    EXPECT_TRUE(safety);
  }
  ~Safety() {
    if (safety) safety->Release();
    if (object) object->Release();
  }
};

TEST_CASE("each interface answers with the one option true of it, others with E_NOINTERFACE") {
  {
    // The same object: its IUnknown is the control's.
    Safety s;
    if (!s.safety) return;
    IUnknown* unk = nullptr;
    // COM requires a query for IUnknown to give the same pointer from every interface of one
    // object, so the plain pointer comparison below settles identity.
    s.safety->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk));
    EXPECT_TRUE(unk == s.object);
    if (unk) unk->Release();
    // Null output pointers are refused with E_POINTER even for an interface the control does
    // answer for.
    EXPECT_EQ(s.safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, nullptr), E_POINTER);
  }
  // The supported column has two uses: it is the expected mask, and a zero sends the row to the
  // E_NOINTERFACE branch further down.
  const struct {
    const char* name;
    GUID iid;
    HRESULT get;
    DWORD supported;
  } cases[] = {
      {"IDispatch", IID_IDispatch, S_OK, kCaller},
      {"_ListView", ToGuid(bx::kIID__ListView), S_OK, kCaller},
      {"IPersistPropertyBag", IID_IPersistPropertyBag, S_OK, kData},
      {"IPersistStreamInit", IID_IPersistStreamInit, S_OK, kData},
      {"IUnknown", IID_IUnknown, E_NOINTERFACE, 0},
      {"IOleObject", IID_IOleObject, E_NOINTERFACE, 0},
      {"IViewObject2", IID_IViewObject2, E_NOINTERFACE, 0},
      {"IPersistStream (not implemented)", IID_IPersistStream, E_NOINTERFACE, 0},
  };
  for (const auto& c : cases) {
    Safety s;  // a new control for each: nothing enabled yet
    if (!s.safety) return;
    // Starting from 99 makes the zeros meaningful: the call has to write both outputs itself, also
    // when it returns E_NOINTERFACE.
    DWORD supported = 99, enabled = 99;
    const std::string n = c.name;
    // Both sides carry the row's name so that a mismatch shows which interface it belongs to; S_OK
    // for IDispatch compares as "IDispatch 0".
    EXPECT_EQ(n + " " + std::to_string(s.safety->GetInterfaceSafetyOptions(c.iid, &supported,
                                                                          &enabled)),
              n + " " + std::to_string(c.get));
    EXPECT_EQ(n + " supported " + std::to_string(supported),
              n + " supported " + std::to_string(c.supported));
    EXPECT_EQ(n + " enabled " + std::to_string(enabled), n + " enabled 0");
    // Enabling the option that is true succeeds; the other one fails.
    const DWORD other = c.supported == kCaller ? kData : kCaller;
    if (c.supported) {
      EXPECT_EQ(s.safety->SetInterfaceSafetyOptions(c.iid, c.supported, c.supported), S_OK);
      EXPECT_EQ(s.safety->SetInterfaceSafetyOptions(c.iid, other, other), E_FAIL);
      // A request for both bits is refused as a whole, although one of them is supported.
      EXPECT_EQ(s.safety->SetInterfaceSafetyOptions(c.iid, kCaller | kData, kCaller | kData),
                E_FAIL);
    } else {
      EXPECT_EQ(s.safety->SetInterfaceSafetyOptions(c.iid, kCaller, kCaller), E_NOINTERFACE);
    }
  }
}

TEST_CASE("what a host enables is reported back, and can be cleared") {
  Safety s;
  if (!s.safety) return;
  DWORD supported = 0, enabled = 0;
  EXPECT_EQ(s.safety->SetInterfaceSafetyOptions(IID_IDispatch, kCaller, kCaller), S_OK);
  // Set through IDispatch and read through _ListView: the two ids share one enabled state, while
  // the persistence side, read next, keeps its own.
  s.safety->GetInterfaceSafetyOptions(ToGuid(bx::kIID__ListView), &supported, &enabled);
  EXPECT_EQ(enabled, kCaller);  // one automation interface behind both ids
  s.safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(s.safety->SetInterfaceSafetyOptions(IID_IPersistPropertyBag, kData, kData), S_OK);
  s.safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled);
  EXPECT_EQ(enabled, kData);
  // A failed request changes nothing; clearing is always allowed.
  EXPECT_EQ(s.safety->SetInterfaceSafetyOptions(IID_IDispatch, kData, kData), E_FAIL);
  s.safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
  EXPECT_EQ(enabled, kCaller);
  // The second argument selects the bits to change and the third gives their new values, so
  // kCaller with 0 clears that one bit.
  EXPECT_EQ(s.safety->SetInterfaceSafetyOptions(IID_IDispatch, kCaller, 0), S_OK);
  s.safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
  EXPECT_EQ(enabled, 0u);
  // Another instance starts with nothing enabled.
  Safety t;
  if (!t.safety) return;
  // The first control still has kData enabled on its persistence side here, so a zero shows that
  // the state belongs to the instance.
  t.safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled);
  EXPECT_EQ(enabled, 0u);
}

}  // namespace

int main() {
  // The tests create COM objects on this thread, so COM is initialised before they run and closed
  // only after RunAll has returned.
  CoInitialize(nullptr);
  int rc = bxtest::RunAll();
  CoUninitialize();
  return rc;
}
