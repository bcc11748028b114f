// IObjectSafety of the control: its members touch no file, registry key or
// network, so it is safe for scripting (untrusted callers) on its automation
// interfaces, and safe for initialisation (untrusted data) on its persistence
// interfaces. It answers for those interfaces only, each with the one option
// that is true of it; every other interface gets E_NOINTERFACE.
#pragma once

#include "platform/win32/windows_prelude.h"

#include <objsafe.h>

namespace bx::win32 {

class ObjectSafety final : public IObjectSafety {
 public:
  // outer: the control, whose reference count and interfaces this shares;
  // automation: its dual interface's id.
  ObjectSafety(IUnknown& outer, const IID& automation) : outer_(outer), automation_(automation) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    return outer_.QueryInterface(riid, out);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return outer_.AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return outer_.Release(); }

  STDMETHODIMP GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
  STDMETHODIMP SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override;

 private:
  // The option true of riid (0 for an interface it does not answer for), and
  // where its enabled state is kept.
  DWORD Supported(REFIID riid) const;
  DWORD* Enabled(REFIID riid);

  IUnknown& outer_;
  const IID& automation_;
  DWORD scripting_ = 0;       // enabled on the automation interfaces
  DWORD initialisation_ = 0;  // enabled on the persistence interfaces
};

}  // namespace bx::win32
