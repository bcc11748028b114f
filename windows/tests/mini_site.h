// A small ActiveX container for the tests: a top-level window, a client
// site that lets the control activate in place in it, an event sink that
// records what the control raises (and may answer by-reference arguments),
// and a property bag of its own.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <olectl.h>
#include <ocidl.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bxtest {

// A plain COM object with reference counting and a list of interfaces.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  // The count is a plain ULONG, so references must be taken and dropped on one thread. This one
  // override serves all the Interfaces, so a pointer to any of them changes the same count.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // Virtual because Release deletes through the ComObject type, while derived classes such as
  // MemoryBag and Site have cleanup of their own to run.
  virtual ~ComObject() = default;

 protected:
  // Starts at 1 because the creator holds the first reference. After one AddRef by a control the
  // count is 2, and both sides must call Release before the object goes. Since Release uses
  // delete, objects must come from new.
  ULONG refs_ = 1;
};

// Widens char by char with no code page applied, so the text must be ASCII.
inline std::wstring W(std::string_view s) { return std::wstring(s.begin(), s.end()); }

// What one event brought: its id and its arguments in natural order (each
// by-reference value read through).
struct Raised {
  DISPID id;
  std::vector<std::wstring> args;  // as text
};

// Converts into a variant of its own, so the argument stays as it was. A VT_I4 of 3 gives "3", a
// null BSTR gives an empty string, and a value that does not convert gives "?".
inline std::wstring Text(const VARIANT& v) {
  VARIANT s;
  VariantInit(&s);
  if (FAILED(VariantChangeType(&s, const_cast<VARIANT*>(&v), 0, VT_BSTR))) return L"?";
  std::wstring out = V_BSTR(&s) ? V_BSTR(&s) : L"";
  VariantClear(&s);
  return out;
}

class EventSink final : public ComObject<IDispatch> {
 public:
  // QueryInterface accepts this id besides IUnknown and IDispatch. A caller that does not know the
  // event interface yet can pass GUID_NULL and be reached through IDispatch.
  explicit EventSink(REFIID events) : iid_(events) {}
  std::vector<Raised> raised;
  // Runs for every event before it is recorded; may write by-reference arguments.
  std::function<void(DISPID, DISPPARAMS*)> handler;

  std::vector<DISPID> ids() const {
    std::vector<DISPID> out;
    for (auto& r : raised) out.push_back(r.id);
    return out;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == iid_) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    // The handler goes first so that the record shows the values it wrote through by-reference
    // arguments.
    if (handler) handler(id, p);
    Raised r{id, {}};
    // DISPPARAMS holds the arguments last to first, so the walk runs backwards: with cArgs 3 it
    // reads slots 2, 1, 0. Testing before the decrement keeps the unsigned index in range, and
    // cArgs 0 makes no pass.
    for (UINT i = p->cArgs; i-- > 0;) r.args.push_back(Text(p->rgvarg[i]));
    raised.push_back(r);
    return S_OK;
  }

 private:
  IID iid_;
};

class MemoryBag final : public ComObject<IPropertyBag> {
 public:
  std::map<std::wstring, VARIANT> values;
  // The bag owns its values: Write stores copies, and anything a test puts into the map directly
  // is cleared here too.
  ~MemoryBag() override {
    for (auto& [k, v] : values) VariantClear(&v);
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IPropertyBag) {
      *out = static_cast<IPropertyBag*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* v, IErrorLog*) override {
    auto it = values.find(name);
    // An unknown name fails and leaves the caller's variant untouched.
    if (it == values.end()) return E_INVALIDARG;
    // VariantCopy clears its destination first, so v must hold an initialised variant. The caller
    // gets a copy of its own to clear.
    return VariantCopy(v, &it->second);
  }
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* v) override {
    // A new name creates a zeroed VARIANT, which is VT_EMPTY, so clearing it is harmless; for a
    // name written before, the old value is freed and replaced.
    VARIANT& slot = values[name];
    VariantClear(&slot);
    return VariantCopy(&slot, v);
  }
};

// The site: in-place activation in `window`, the whole client area.
// With `ambient_font` set, the site also answers the ambient properties
// through IDispatch (only DISPID_AMBIENT_FONT).
class Site final : public ComObject<IOleClientSite, IOleInPlaceSite, IDispatch, IOleControlSite> {
 public:
  // The window is borrowed: the site does not destroy it, so it must outlive the site's use by a
  // control.
  explicit Site(HWND window) : window_(window) {}
  // With `control_site` set, the site also answers IOleControlSite and
  // counts the control's notices.
  bool control_site = false;
  int control_info_changes = 0;
  ~Site() override {
    // Setting ambient_font hands the site one reference, which is given back here.
    if (ambient_font) ambient_font->Release();
  }
  IFontDisp* ambient_font = nullptr;

  // The casts differ because each base interface has its own vtable pointer. IUnknown is answered
  // through IOleClientSite every time, as COM identity needs one fixed pointer. ambient_font and
  // control_site are read at the time of the call, so set them before handing the site to a
  // control.
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IOleClientSite)
      *out = static_cast<IOleClientSite*>(this);
    else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite)
      *out = static_cast<IOleInPlaceSite*>(this);
    else if (riid == IID_IDispatch && ambient_font)
      *out = static_cast<IDispatch*>(this);
    else if (riid == IID_IOleControlSite && control_site)
      *out = static_cast<IOleControlSite*>(this);
    else
      *out = nullptr;
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // IOleClientSite
  STDMETHODIMP SaveObject() override { return S_OK; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** m) override {
    *m = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** c) override {
    *c = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
  // IOleInPlaceSite
  STDMETHODIMP GetWindow(HWND* w) override {
    *w = window_;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override {
    ++activations;
    return S_OK;
  }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  // There is no separate frame or document window to offer. The position is the window's client
  // area, from 0,0, and the clip is the same rectangle, so nothing of the control is cut off. The
  // frame info stays as the caller filled it.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** f, IOleInPlaceUIWindow** d, LPRECT pos,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO) override {
    *f = nullptr;
    *d = nullptr;
    GetClientRect(window_, pos);
    *clip = *pos;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override {
    ++deactivations;
    return S_OK;
  }
  STDMETHODIMP DiscardUndoState() override { return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IDispatch: the ambient properties.
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    // Other ambient properties are reported as not there, which leaves the control to its own
    // defaults.
    if (id != DISPID_AMBIENT_FONT || !ambient_font || !result) return DISP_E_MEMBERNOTFOUND;
    V_VT(result) = VT_DISPATCH;
    V_DISPATCH(result) = ambient_font;
    // The result variant carries a reference of its own, which the caller drops with VariantClear;
    // the site keeps the one it holds.
    ambient_font->AddRef();
    return S_OK;
  }

  // IOleControlSite
  STDMETHODIMP OnControlInfoChanged() override {
    ++control_info_changes;
    return S_OK;
  }
  STDMETHODIMP LockInPlaceActive(BOOL) override { return S_OK; }
  STDMETHODIMP GetExtendedControl(IDispatch** d) override {
    *d = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP TransformCoords(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
  // S_FALSE says the container did not use the key, so the control may go on handling it.
  STDMETHODIMP TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
  STDMETHODIMP OnFocus(BOOL) override { return S_OK; }
  STDMETHODIMP ShowPropertyFrame() override { return E_NOTIMPL; }

  int activations = 0, deactivations = 0;

 private:
  HWND window_;
};

// Records the property-change notices of a control.
class NoticeSink final : public ComObject<IPropertyNotifySink> {
 public:
  // In order of arrival, with repeats kept: two changes of one property give two entries.
  std::vector<DISPID> changed;
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IPropertyNotifySink) {
      *out = static_cast<IPropertyNotifySink*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP OnChanged(DISPID id) override {
    changed.push_back(id);
    return S_OK;
  }
  // S_OK lets the change go ahead; a site wanting to veto it would return S_FALSE.
  STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
};

// Registers the ATL host window class (AtlAxWinInit) and gives the function
// that hands out the control an AtlAxWin window holds; null without atl.dll.
using AtlGetControl = HRESULT(WINAPI*)(HWND, IUnknown**);
// The library stays loaded on purpose of use: the window class and the returned function both live
// in it, so freeing it would leave them dangling.
inline AtlGetControl LoadAtlHost() {
  HMODULE atl = LoadLibraryW(L"atl.dll");
  if (!atl) return nullptr;
  auto init = reinterpret_cast<BOOL(WINAPI*)()>(
      reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
  auto get = reinterpret_cast<AtlGetControl>(
      reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl")));
  if (!init || !get) return nullptr;
  init();
  return get;
}

// The window of an in-place active control (IOleWindow); null without one.
inline HWND ControlWindowOf(IUnknown* control) {
  // Stays null when the control is null or has no IOleWindow. The handle still belongs to the
  // control; only the interface reference is released here.
  HWND window = nullptr;
  IOleWindow* w = nullptr;
  if (control && SUCCEEDED(control->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&w)))) {
    w->GetWindow(&window);
    w->Release();
  }
  return window;
}

// A top-level window of the given client size.
inline HWND MakeHostWindow(int width, int height) {
  // A static initialiser runs once per process, so later calls skip registering a class that
  // already exists.
  static bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BxTestHost";
    RegisterClassW(&wc);
    return true;
  }();
  (void)registered;
  RECT r{0, 0, width, height};
  // Grows the client rectangle to the outer size, which moves left and top below zero. With a
  // frame of 4 pixels a side, a width of 200 becomes -4 to 204, so the outer width is right minus
  // left, 208.
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND w = CreateWindowExW(0, L"BxTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0,
                           0, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  ShowWindow(w, SW_SHOW);
  return w;
}

// Runs the window messages that are waiting.
inline void Pump() {
  MSG m;
  // Null takes messages for any window of this thread. PeekMessageW does not block, so the loop
  // ends once the queue is empty; a timer not yet due is not waited for.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Late-bound calls through IDispatch, by name.
class Late {
 public:
  // Takes no reference, so the object must outlive this helper.
  explicit Late(IDispatch* d) : d_(d) {}
  // Leaves the outcome in last; Call tests that rather than the id.
  DISPID Id(const wchar_t* name) {
    LPOLESTR n = const_cast<LPOLESTR>(name);
    DISPID id = DISPID_UNKNOWN;
    last = d_->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
    return id;
  }
  // Arguments in natural order; the result, VT_EMPTY on failure (see `last`).
  VARIANT Call(const wchar_t* name, WORD flags, std::vector<VARIANT> args) {
    DISPID id = Id(name);
    VARIANT result;
    VariantInit(&result);
    if (FAILED(last)) return result;
    // IDispatch wants the arguments last to first. These are shallow copies: nothing here clears
    // them, and strings or objects inside stay the caller's.
    std::vector<VARIANTARG> rev(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS p{rev.data(), nullptr, static_cast<UINT>(rev.size()), 0};
    // A put must name its new value with DISPID_PROPERTYPUT. The value comes last in natural
    // order, so reversing places it in slot 0, where named arguments belong: {I2(0), Bool(true)}
    // becomes {True, 0} with cArgs 2 and cNamedArgs 1.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      p.rgdispidNamedArgs = &put;
      p.cNamedArgs = 1;
    }
    EXCEPINFO ei{};
    UINT bad = 0;
    last = d_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &p, &result, &ei, &bad);
    // The caller of Invoke owns these strings. They are null unless the object filled them, and
    // SysFreeString accepts null.
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    return result;
  }
  // The caller must clear the returned variant; GetText and GetLong do so themselves.
  VARIANT Get(const wchar_t* name, std::vector<VARIANT> args = {}) {
    return Call(name, DISPATCH_PROPERTYGET, std::move(args));
  }
  HRESULT Put(const wchar_t* name, std::vector<VARIANT> args) {
    Call(name, DISPATCH_PROPERTYPUT, std::move(args));
    return last;
  }
  HRESULT Method(const wchar_t* name, std::vector<VARIANT> args = {}) {
    VARIANT r = Call(name, DISPATCH_METHOD, std::move(args));
    VariantClear(&r);
    return last;
  }
  // A failed call yields VT_EMPTY, which reads as an empty string here, so check last to tell it
  // from a real empty text.
  std::wstring GetText(const wchar_t* name, std::vector<VARIANT> args = {}) {
    VARIANT r = Get(name, std::move(args));
    std::wstring s = Text(r);
    VariantClear(&r);
    return s;
  }
  // Converts whatever number type the property returns, so a VT_I2 of 7 gives 7. A failed call
  // gives VT_EMPTY, which converts to 0; last tells the two apart.
  long GetLong(const wchar_t* name, std::vector<VARIANT> args = {}) {
    VARIANT r = Get(name, std::move(args));
    VARIANT l;
    VariantInit(&l);
    VariantChangeType(&l, &r, 0, VT_I4);
    VariantClear(&r);
    return V_I4(&l);
  }

  // The result of the latest name lookup or, when that succeeded, of the Invoke after it.
  HRESULT last = S_OK;

 private:
  IDispatch* d_;
};

inline VARIANT I2(short v) {
  VARIANT x;
  VariantInit(&x);
  V_VT(&x) = VT_I2;
  V_I2(&x) = v;
  return x;
}
inline VARIANT I4(long v) {
  VARIANT x;
  VariantInit(&x);
  V_VT(&x) = VT_I4;
  V_I4(&x) = v;
  return x;
}
inline VARIANT R8(double v) {
  VARIANT x;
  VariantInit(&x);
  V_VT(&x) = VT_R8;
  V_R8(&x) = v;
  return x;
}
// Automation's true is -1, all 16 bits set, not the 1 of a C++ bool.
inline VARIANT Bool(bool v) {
  VARIANT x;
  VariantInit(&x);
  V_VT(&x) = VT_BOOL;
  V_BOOL(&x) = v ? VARIANT_TRUE : VARIANT_FALSE;
  return x;
}
// A string argument; the test leaks these few BSTRs on purpose for brevity.
inline VARIANT Str(const wchar_t* s) {
  VARIANT x;
  VariantInit(&x);
  V_VT(&x) = VT_BSTR;
  V_BSTR(&x) = SysAllocString(s);
  return x;
}
// The Automation convention for an optional argument left out: it keeps its place in the list, so
// later arguments do not shift.
inline VARIANT Missing() {
  VARIANT x;
  VariantInit(&x);
  V_VT(&x) = VT_ERROR;
  V_ERROR(&x) = DISP_E_PARAMNOTFOUND;
  return x;
}

}  // namespace bxtest
