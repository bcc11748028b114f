/*
 * Negotiates with a host, interface by interface, which safety option is available and which is
 * switched on. Both entry points ask Supported first, and a zero ends the call with E_NOINTERFACE.
 * Supported and Enabled test the same ids, so Enabled's pointer is used without a null check; an
 * interface added to one must be added to the other.
 */
#include "ocx/win32/ocx_safety.h"

namespace bx::win32 {

namespace {

bool IsPersistence(REFIID riid) {
  return riid == IID_IPersistPropertyBag || riid == IID_IPersistStreamInit;
}

}  // namespace

DWORD ObjectSafety::Supported(REFIID riid) const {
  if (riid == IID_IDispatch || riid == automation_) return INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  if (IsPersistence(riid)) return INTERFACESAFE_FOR_UNTRUSTED_DATA;
  return 0;
}

DWORD* ObjectSafety::Enabled(REFIID riid) {
  if (riid == IID_IDispatch || riid == automation_) return &scripting_;
  if (IsPersistence(riid)) return &initialisation_;
  return nullptr;
}

STDMETHODIMP ObjectSafety::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported,
                                                     DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  *supported = *enabled = 0;
  const DWORD options = Supported(riid);
  if (!options) return E_NOINTERFACE;
  *supported = options;
  *enabled = *Enabled(riid);
  return S_OK;
}

STDMETHODIMP ObjectSafety::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
  const DWORD options = Supported(riid);
  if (!options) return E_NOINTERFACE;
  // Asking to enable an option that is not true of the interface fails;
  // clearing one is always allowed.
  if (mask & enabled & ~options) return E_FAIL;
  // With option 1, mask 3 and enabled 1 store 1, while enabled 3 has already failed without
  // touching the state.
  DWORD* state = Enabled(riid);
  *state = (*state & ~mask) | (enabled & mask & options);
  return S_OK;
}

}  // namespace bx::win32
