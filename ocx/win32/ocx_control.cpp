/*
 * Presents the platform-neutral ListView as a COM control to Windows hosts. ListViewOcx owns a
 * WinContainer and the ListView sited in it; host calls go through its interfaces to the control,
 * with arguments and results converted on the way, and the ContainerSite methods carry events,
 * property changes and focus back to the host. ConnectionPoint keeps the sinks for events and
 * notices and shares the control's reference count. State is saved through BagAdapter or
 * MemoryBag. A host creates the object with CreateListView, gives it a site, loads or initializes
 * it once, and activates it in place by DoVerb.
 */
#include "ocx/win32/ocx_control.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/automation_table.h"
#include "control/list_view.h"
#include "ocx/win32/ocx_dispatch.h"
#include "ocx/win32/ocx_safety.h"
#include "ocx/win32/ocx_variant.h"
#include "platform/win32/ole_objects.h"
#include "platform/win32/win_container.h"
#include "platform/win32/guid.h"

// The linker places this symbol at the module's base address, which is also the value of the
// module handle, so ThisModule needs no handle saved at load time.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace bx::win32 {

LONG g_objects = 0;
LONG g_locks = 0;

HMODULE ThisModule() { return reinterpret_cast<HMODULE>(&__ImageBase); }

// Loads the type library embedded in this module's own file. REGKIND_NONE keeps the call from
// registering it. On success the caller owns the reference in out.
HRESULT LoadOwnTypeLib(ITypeLib** out) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(ThisModule(), path, MAX_PATH);
  // GetModuleFileNameW returns the buffer size when the path was cut short, so n equal to MAX_PATH
  // is a failure too and a truncated path is not passed on.
  if (n == 0 || n >= MAX_PATH) return E_FAIL;
  return LoadTypeLibEx(path, REGKIND_NONE, out);
}

namespace {

const GUID kClsid = ToGuid(kCLSID_ListView);
const GUID kIid = ToGuid(kIID__ListView);
const GUID kDiid = ToGuid(kDIID___ListView);

// DISPID_AMBIENT_FONT of the container's ambient properties.
constexpr DISPID kAmbientFont = -703;

// The host's property bag as the control's IPropertyBag.
class BagAdapter final : public IPropertyBag {
 public:
  // Neither pointer gets a reference here, so an adapter must not outlive the call that received
  // the bag. Save passes no log, since Write takes none.
  BagAdapter(::IPropertyBag* bag, IErrorLog* log) : bag_(bag), log_(log) {}

  Variant ReadProperty(BStrView name, const Variant& default_value) override {
    std::wstring key(name.begin(), name.end());
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = bag_->Read(key.c_str(), &v, log_);
    // A failed read counts as a property that was not saved and yields the control's default, so a
    // bag that lacks an entry still loads.
    if (FAILED(hr)) return default_value;
    Variant out;
    try {
      out = FromVariant(v);
    } catch (...) {
      // The VARIANT may own a string or an object reference, so it is cleared before the exception
      // travels on.
      VariantClear(&v);
      throw;
    }
    VariantClear(&v);
    return Snapshot(out);
  }

  // The default value is ignored: a property is written even when it equals its default. A value
  // without a VARIANT form, or one the bag refuses, raises an error, which Safe in Save turns into
  // E_FAIL.
  void WriteProperty(BStrView name, const Variant& value, const Variant&) override {
    std::wstring key(name.begin(), name.end());
    VARIANT v;
    if (FAILED(ToVariant(Snapshot(value), v))) Raise(ErrorCode::TypeMismatch);
    HRESULT hr = bag_->Write(key.c_str(), &v);
    VariantClear(&v);
    if (FAILED(hr))
      Raise(ErrorCode::InvalidProcedureCall, "the property bag refused " + ToUtf8(name));
  }

 private:
  static Variant Snapshot(const Variant& value);

  ::IPropertyBag* bag_;
  IErrorLog* log_;
};

// A font crosses a property bag as a copy: what was saved does not follow
// later changes of the control's font, and controls loaded from one bag do
// not share a font object.
Variant BagAdapter::Snapshot(const Variant& value) {
  if (!value.is_object()) return value;
  if (auto font = std::dynamic_pointer_cast<bx::Font>(ToObject(value))) {
    SyncFromOleFont(*font);  // the host may have changed it through its OLE font
    return Variant(ObjectRef(font->Clone()));
  }
  return value;
}

// The four properties in memory, for the stream form of the saved state.
class MemoryBag final : public IPropertyBag {
 public:
  Variant ReadProperty(BStrView name, const Variant& default_value) override {
    auto it = values.find(FoldCase(name));
    return it == values.end() ? default_value : it->second;
  }
  void WriteProperty(BStrView name, const Variant& value, const Variant&) override {
    values[FoldCase(name)] = value.Deref();
  }
  std::map<BStr, Variant> values;
};

// The stream form: a tag, then "Enabled" (16 bits), "ItemHeight" (16 bits),
// "Maskcolor" (32 bits) and the font: its name (a 32-bit count of UTF-16
// units, then the units), size in ten-thousandths of a point (64 bits),
// weight and charset (16 bits each) and italic, underline, strikethrough
// (one byte each).
constexpr DWORD kStreamTag = 0x4C784231;  // "1BxL"

// Writes the object's bytes as they lie in memory, so T has to be a plain value of fixed size, and
// changing the type of a variable passed here changes the stream format. A write that succeeds but
// stores fewer bytes is reported as a full medium.
template <class T>
HRESULT Put(IStream* s, const T& v) {
  ULONG done = 0;
  HRESULT hr = s->Write(&v, sizeof v, &done);
  return FAILED(hr) ? hr : (done == sizeof v ? S_OK : STG_E_MEDIUMFULL);
}
// A stream may return a success code at its end with fewer bytes than asked, so the count is
// compared as well.
template <class T>
HRESULT Get(IStream* s, T& v) {
  ULONG done = 0;
  HRESULT hr = s->Read(&v, sizeof v, &done);
  return FAILED(hr) ? hr : (done == sizeof v ? S_OK : E_FAIL);
}

class ListViewOcx;

// One outgoing interface: the events (__ListView, reached through IDispatch)
// or the property-change notices (IPropertyNotifySink).
class ConnectionPoint final : public IConnectionPoint {
 public:
  // The owner is held by a plain reference without counting. The point is a member of the owner
  // and forwards AddRef and Release to it, so a host that holds a connection point keeps the whole
  // control alive.
  ConnectionPoint(ListViewOcx& owner, const IID& iid) : owner_(owner), iid_(iid) {}
  ~ConnectionPoint() {
    for (auto& [cookie, sink] : sinks_) sink->Release();
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
      *out = static_cast<IConnectionPoint*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
  }
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override;
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    IUnknown* s = nullptr;
    // An event sink may answer only IDispatch: events are dispatch calls.
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&s))) &&
        (iid_ == IID_IPropertyNotifySink ||
         FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&s)))))
      return CONNECT_E_CANNOTCONNECT;
    *cookie = ++next_;
    // QueryInterface above already added the reference that the map now owns; Unadvise or the
    // destructor gives it back. The first cookie is 1, while a failed call leaves 0.
    sinks_[*cookie] = s;
    return S_OK;
  }
  STDMETHODIMP Unadvise(DWORD cookie) override {
    auto it = sinks_.find(cookie);
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    IUnknown* s = it->second;
    // The entry goes before the release: releasing may run the sink's destructor, which could come
    // back into this object, and the map must not hold the pointer by then.
    sinks_.erase(it);
    s->Release();
    return S_OK;
  }
  STDMETHODIMP EnumConnections(IEnumConnections** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  // The sinks at this moment, each with a reference of its own, so that a
  // handler may disconnect while the call runs.
  template <class T>
  std::vector<T*> Snapshot() const {
    // The caller must release each returned pointer. T has to be the type the sinks were obtained
    // as: IDispatch for the events, IPropertyNotifySink for the notices.
    std::vector<T*> out;
    for (auto& [cookie, sink] : sinks_) {
      sink->AddRef();
      out.push_back(static_cast<T*>(sink));
    }
    return out;
  }

 private:
  ListViewOcx& owner_;
  IID iid_;
  std::map<DWORD, IUnknown*> sinks_;
  DWORD next_ = 0;
};

// The connection points of one control, enumerated.
class PointEnum final : public IEnumConnectionPoints {
 public:
  PointEnum(std::vector<IConnectionPoint*> points, size_t at)
      : points_(std::move(points)), at_(at) {
    // A point forwards AddRef to the control, so an enumerator that the host still holds keeps the
    // control alive, and with it the points, which are its members.
    for (IConnectionPoint* p : points_) p->AddRef();
  }
  ~PointEnum() {
    for (IConnectionPoint* p : points_) p->Release();
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumConnectionPoints) {
      *out = static_cast<IEnumConnectionPoints*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && at_ < points_.size()) {
      out[n] = points_[at_++];
      out[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    at_ = std::min<size_t>(points_.size(), at_ + count);
    return at_ < points_.size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    at_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumConnectionPoints** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) PointEnum(points_, at_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  LONG refs_ = 1;
  std::vector<IConnectionPoint*> points_;
  size_t at_;
};

// The COM object itself. Its lifetime joins refs_ with busy_: while control code runs inside a
// Busy bracket, the last Release marks ending_, and the outermost Busy(false) deletes the object.
// ContainerSite is a private base, so the container gets it by reference from the constructor and
// hosts cannot ask for it.
class ListViewOcx final : public _ListView,
                          public IProvideClassInfo2,
                          public IConnectionPointContainer,
                          public IOleObject,
                          public IOleInPlaceObject,
                          public IOleInPlaceActiveObject,
                          public IOleControl,
                          public IViewObject2,
                          public IPersistStreamInit,
                          public IPersistPropertyBag,
                          private ContainerSite {
 public:
  ListViewOcx()
      : container_(*this), point_(*this, kDiid), notices_(*this, IID_IPropertyNotifySink) {
    InterlockedIncrement(&g_objects);
    ITypeLib* lib = nullptr;
    // A failed lookup does not stop construction. CreateListView checks typeinfo_ through
    // typeinfo_ok and gives the object up, while a missing classinfo_ is reported by GetClassInfo.
    if (SUCCEEDED(LoadOwnTypeLib(&lib))) {
      lib->GetTypeInfoOfGuid(kIid, &typeinfo_);
      lib->GetTypeInfoOfGuid(kClsid, &classinfo_);
      lib->Release();
    }
    // The order matters: the container takes the design, the control is built on the container,
    // the container learns of the control, and the control's initialization runs last, when both
    // sides can reach each other.
    container_.Load(ListView::Design());
    control_ = std::make_unique<ListView>(container_);
    container_.Site(control_.get());
    control_->UserControl_Initialize();
  }

  ~ListViewOcx() {
    // The windows going away below still send their last messages (the
    // focus leaving); they must not end this object a second time.
    destroying_ = true;
    if (active_) InPlaceDeactivate();
    // The reverse of the constructor: the control terminates while the container still knows it,
    // is detached, and is destroyed while the container it was built on still exists. The site is
    // released after that, because control code that is still ending may ask for it through
    // AmbientFont or FocusChanged.
    control_->UserControl_Terminate();
    container_.Site(nullptr);
    control_.reset();
    ReleaseUnusedFonts();
    ReleaseSite();
    if (view_sink_) view_sink_->Release();
    if (advise_holder_) advise_holder_->Release();
    if (typeinfo_) typeinfo_->Release();
    if (classinfo_) classinfo_->Release();
    InterlockedDecrement(&g_objects);
  }

  bool typeinfo_ok() const { return typeinfo_ != nullptr; }

  // --- IUnknown ---------------------------------------------------------
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // COM compares IUnknown pointers to tell whether two interfaces belong to one object, so a
    // request for IUnknown must give the same pointer each time. It is therefore cast through one
    // fixed base, _ListView.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kIid)
      *out = static_cast<_ListView*>(this);
    else if (riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2)
      *out = static_cast<IProvideClassInfo2*>(this);
    else if (riid == IID_IConnectionPointContainer)
      *out = static_cast<IConnectionPointContainer*>(this);
    else if (riid == IID_IOleObject)
      *out = static_cast<IOleObject*>(this);
    else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject)
      *out = static_cast<IOleInPlaceObject*>(this);
    else if (riid == IID_IOleInPlaceActiveObject)
      *out = static_cast<IOleInPlaceActiveObject*>(this);
    else if (riid == IID_IOleControl)
      *out = static_cast<IOleControl*>(this);
    else if (riid == IID_IViewObject || riid == IID_IViewObject2)
      *out = static_cast<IViewObject2*>(this);
    else if (riid == IID_IPersist || riid == IID_IPersistStreamInit)
      *out = static_cast<IPersistStreamInit*>(this);
    else if (riid == IID_IPersistPropertyBag)
      *out = static_cast<IPersistPropertyBag*>(this);
    else if (riid == IID_IObjectSafety)
      *out = static_cast<IObjectSafety*>(&safety_);
    if (!*out) return E_NOINTERFACE;
    // The reference is counted on the control for IObjectSafety too, although that interface is
    // answered by the member safety_.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = InterlockedDecrement(&refs_);
    if (n == 0) {
      // Released by a host's handler while the control's code still runs
      // below it (an event, a window message): the object ends when that
      // code has returned.
      if (busy_ > 0)
        ending_ = true;
      else
        delete this;
    }
    return n;
  }
  // Brackets a stretch of control code and may nest. With two brackets open, a last Release sets
  // ending_; the inner Busy(false) takes busy_ from 2 to 1, and the outer one takes it to 0 and
  // deletes the object. Nothing may touch a member after Busy(false).
  void Busy(bool entering) override {
    if (destroying_) return;
    if (entering) {
      ++busy_;
      return;
    }
    if (--busy_ == 0 && ending_) delete this;
  }

  // --- IDispatch: the control's own dispatch layer ---------------------------
  // The type information describes the interface; the calls are bound by
  // the layer the Linux build binds them with, so that both convert their
  // arguments alike (a script host's variables arrive as references to
  // VARIANTs) and refuse alike.
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = typeinfo_ ? 1 : 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index != 0 || !typeinfo_) return DISP_E_BADINDEX;
    typeinfo_->AddRef();
    *out = typeinfo_;
    return S_OK;
  }
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return IdsOfNames(ListViewInterface(), names, count, ids);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT* arg_err) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!params) return E_INVALIDARG;
    // The destructor runs after the return value has been computed, so this object may be deleted
    // here, when a handler released it during the call, and the result no longer depends on it.
    struct Hold {
      ListViewOcx* self;
      ~Hold() { self->Busy(false); }
    } hold{this};
    Busy(true);
    return Safe([&]() -> HRESULT {
      ObjectRef automation = control_->Automation();
      if (!automation) return E_OUTOFMEMORY;
      return InvokeBound(*automation, ListViewInterface(), id, flags, params, result, arg_err);
    });
  }

  // --- _ListView ---------------------------------------------------------
  STDMETHODIMP get_Sorted(VARIANT_BOOL* v) override {
    return Safe([&]() -> HRESULT { return Out(v, control_->Sorted()); });
  }
  STDMETHODIMP put_Sorted(VARIANT_BOOL v) override {
    return Safe([&]() -> HRESULT {
      control_->LetSorted(Bool(v));
      return S_OK;
    });
  }
  STDMETHODIMP get_HideSelection(VARIANT_BOOL* v) override {
    return Safe([&]() -> HRESULT { return Out(v, control_->HideSelection()); });
  }
  STDMETHODIMP put_HideSelection(VARIANT_BOOL v) override {
    return Safe([&]() -> HRESULT {
      control_->LetHideSelection(Bool(v));
      return S_OK;
    });
  }
  STDMETHODIMP get_LabelEdit(::LabelEditMode* v) override {
    return Safe([&]() -> HRESULT {
      if (!v) return E_POINTER;
      *v = static_cast<::LabelEditMode>(control_->LabelEdit());
      return S_OK;
    });
  }
  STDMETHODIMP put_LabelEdit(::LabelEditMode v) override {
    return Safe([&]() -> HRESULT {
      control_->LetLabelEdit(static_cast<Long>(v));
      return S_OK;
    });
  }
  STDMETHODIMP get_Count(short* v) override {
    return Safe([&]() -> HRESULT { return Out(v, control_->Count()); });
  }
  STDMETHODIMP get_ImageKey(short* index, BSTR* v) override {
    return Safe([&]() -> HRESULT {
      return IndexedText(index, v, [&](Integer& i) { return control_->ImageKey(i); });
    });
  }
  STDMETHODIMP put_ImageKey(short* index, BSTR v) override {
    return Safe([&]() -> HRESULT {
      return Indexed(index, [&](Integer& i) { control_->LetImageKey(i, FromBstr(v)); });
    });
  }
  STDMETHODIMP get_Text(short* index, BSTR* v) override {
    return Safe([&]() -> HRESULT {
      return IndexedText(index, v, [&](Integer& i) { return control_->Text(i); });
    });
  }
  STDMETHODIMP put_Text(short* index, BSTR v) override {
    return Safe([&]() -> HRESULT {
      return Indexed(index, [&](Integer& i) { control_->LetText(i, FromBstr(v)); });
    });
  }
  STDMETHODIMP get_ItemTag(short* index, BSTR* v) override {
    return Safe([&]() -> HRESULT {
      return IndexedText(index, v, [&](Integer& i) { return control_->ItemTag(i); });
    });
  }
  STDMETHODIMP put_ItemTag(short* index, BSTR* v) override {
    return Safe([&]() -> HRESULT {
      return IndexedRefText(index, v, [&](Integer& i, BStr& s) { control_->LetItemTag(i, s); });
    });
  }
  STDMETHODIMP get_ItemSubTag(short* index, BSTR* v) override {
    return Safe([&]() -> HRESULT {
      return IndexedText(index, v, [&](Integer& i) { return control_->ItemSubTag(i); });
    });
  }
  STDMETHODIMP put_ItemSubTag(short* index, BSTR* v) override {
    return Safe([&]() -> HRESULT {
      return IndexedRefText(index, v, [&](Integer& i, BStr& s) { control_->LetItemSubTag(i, s); });
    });
  }
  STDMETHODIMP get_Selected(short* index, VARIANT_BOOL* v) override {
    return Safe([&]() -> HRESULT {
      if (!v) return E_POINTER;
      return Indexed(index, [&](Integer& i) { *v = ToVb(control_->Selected(i)); });
    });
  }
  STDMETHODIMP put_Selected(short* index, VARIANT_BOOL v) override {
    return Safe([&]() -> HRESULT {
      return Indexed(index, [&](Integer& i) { control_->LetSelected(i, Bool(v)); });
    });
  }
  STDMETHODIMP get_ItemHeight(short* v) override {
    return Safe([&]() -> HRESULT { return Out(v, control_->ItemHeight()); });
  }
  STDMETHODIMP put_ItemHeight(short* v) override {
    return Safe([&]() -> HRESULT {
      if (!v) return E_POINTER;
      // The parameter is by reference: the control works on a copy, and what it leaves there goes
      // back to the caller. If the setter raises, *v keeps its old value.
      Integer value = *v;
      control_->LetItemHeight(value);
      *v = value;
      return S_OK;
    });
  }
  STDMETHODIMP get_ItemIndex(short* v) override {
    return Safe([&]() -> HRESULT { return Out(v, control_->ItemIndex()); });
  }
  STDMETHODIMP get_MaskColor(OLE_COLOR* v) override {
    return Safe([&]() -> HRESULT {
      if (!v) return E_POINTER;
      *v = control_->MaskColor();
      return S_OK;
    });
  }
  STDMETHODIMP put_MaskColor(OLE_COLOR v) override {
    return Safe([&]() -> HRESULT {
      control_->LetMaskColor(v);
      return S_OK;
    });
  }
  STDMETHODIMP get_Font(::Font** v) override {
    return Safe([&]() -> HRESULT {
      if (!v) return E_POINTER;
      *v = reinterpret_cast<::Font*>(ToOleFont(control_->Font()));
      return S_OK;
    });
  }
  STDMETHODIMP putref_Font(::Font* v) override {
    return Safe([&]() -> HRESULT {
      // An object that is no font is refused before the control sees it.
      FontRef font = FromOleFont(reinterpret_cast<IUnknown*>(v));
      if (v && !font) return DISP_E_TYPEMISMATCH;
      control_->SetFont(font);
      return S_OK;
    });
  }
  STDMETHODIMP get_Enabled(VARIANT_BOOL* v) override {
    return Safe([&]() -> HRESULT { return Out(v, control_->Enabled()); });
  }
  STDMETHODIMP put_Enabled(VARIANT_BOOL v) override {
    return Safe([&]() -> HRESULT {
      control_->LetEnabled(Bool(v));
      return S_OK;
    });
  }
  STDMETHODIMP StartLabelEdit() override {
    return Safe([&]() -> HRESULT {
      control_->StartLabelEdit();
      return S_OK;
    });
  }
  STDMETHODIMP EndLabelEdit(VARIANT_BOOL* cancel) override {
    return Safe([&]() -> HRESULT {
      // A missing argument means commit. Afterwards c holds the outcome: a handler of
      // AfterLabelEdit can set it, so a caller that passed False and reads True back knows that
      // the new text was refused.
      Boolean c = cancel ? Bool(*cancel) : kFalse;
      control_->EndLabelEdit(c);
      if (cancel) *cancel = ToVb(c);
      return S_OK;
    });
  }
  STDMETHODIMP Delete(short index) override {
    return Safe([&]() -> HRESULT {
      control_->Delete(index);
      return S_OK;
    });
  }
  STDMETHODIMP Add(BSTR text, BSTR key, BSTR tag, BSTR subtag) override {
    return Safe([&]() -> HRESULT {
      control_->Add(Optional(text), Optional(key), Optional(tag), Optional(subtag));
      return S_OK;
    });
  }
  STDMETHODIMP AddImage(BSTR key, ::Picture** p) override {
    return Safe([&]() -> HRESULT {
      IUnknown* given = p ? reinterpret_cast<IUnknown*>(*p) : nullptr;
      PictureRef picture = FromOlePicture(given);
      // A null picture, or no argument at all, is no mismatch and goes on to the control; an
      // object that is no picture is refused before AddImage runs.
      if (given && !picture) return DISP_E_TYPEMISMATCH;
      control_->AddImage(FromBstr(key), picture);
      return S_OK;
    });
  }
  STDMETHODIMP ChangeImages(VARIANT value) override {
    return Safe([&]() -> HRESULT {
      Variant v;
      // The conversion has its own handler so that a value without a Variant form is a type
      // mismatch to the host, while a RuntimeError from ChangeImages itself becomes E_FAIL in
      // Safe.
      try {
        v = FromVariant(value);
      } catch (const RuntimeError&) {
        return DISP_E_TYPEMISMATCH;
      }
      control_->ChangeImages(std::move(v));
      return S_OK;
    });
  }

  // --- IProvideClassInfo2 -------------------------------------------------
  STDMETHODIMP GetClassInfo(ITypeInfo** out) override {
    if (!out) return E_POINTER;
    *out = classinfo_;
    if (!classinfo_) return E_UNEXPECTED;
    classinfo_->AddRef();
    return S_OK;
  }
  STDMETHODIMP GetGUID(DWORD kind, GUID* out) override {
    if (!out) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *out = kDiid;
    return S_OK;
  }

  // --- IConnectionPointContainer ------------------------------------------
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Safe([&]() -> HRESULT {
      *out = new PointEnum({&point_, &notices_}, 0);
      return S_OK;
    });
  }
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    ConnectionPoint* p = riid == kDiid                     ? &point_
                         : riid == IID_IPropertyNotifySink ? &notices_
                                                           : nullptr;
    if (!p) return CONNECT_E_NOCONNECTION;
    p->AddRef();
    *out = p;
    return S_OK;
  }

  // --- IOleObject -----------------------------------------------------------
  STDMETHODIMP SetClientSite(IOleClientSite* site) override {
    // The new site is referenced before the old one is released, because both may be the same
    // object and the release could otherwise end it. SetAdvise keeps the same order.
    if (site) site->AddRef();
    ReleaseSite();
    site_ = site;
    return S_OK;
  }
  STDMETHODIMP GetClientSite(IOleClientSite** out) override {
    if (!out) return E_POINTER;
    *out = site_;
    if (site_) site_->AddRef();
    return S_OK;
  }
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP Close(DWORD) override {
    if (active_) InPlaceDeactivate();
    return S_OK;
  }
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                      LPCRECT rect) override {
    switch (verb) {
      case OLEIVERB_PRIMARY:
      case OLEIVERB_SHOW:
      case OLEIVERB_INPLACEACTIVATE:
      case OLEIVERB_UIACTIVATE:
        return InPlaceActivate(site ? site : site_, parent, rect, verb == OLEIVERB_UIACTIVATE);
      case OLEIVERB_HIDE:
        container_.SetVisible(false);
        control_->UserControl_Hide();
        return S_OK;
      default:
        return OLEOBJ_S_INVALIDVERB;
    }
  }
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** out) override { return OleRegEnumVerbs(kClsid, out); }
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID* out) override {
    if (!out) return E_POINTER;
    *out = kClsid;
    return S_OK;
  }
  STDMETHODIMP GetUserType(DWORD form, LPOLESTR* out) override {
    return OleRegGetUserType(kClsid, form, out);
  }
  STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    extent_ = *size;
    return S_OK;
  }
  STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    *size = extent_;
    return S_OK;
  }
  STDMETHODIMP Advise(IAdviseSink* sink, DWORD* cookie) override {
    if (!advise_holder_ && FAILED(CreateOleAdviseHolder(&advise_holder_))) return E_OUTOFMEMORY;
    return advise_holder_->Advise(sink, cookie);
  }
  STDMETHODIMP Unadvise(DWORD cookie) override {
    if (!advise_holder_) return OLE_E_NOCONNECTION;
    return advise_holder_->Unadvise(cookie);
  }
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** out) override {
    if (!advise_holder_) {
      if (out) *out = nullptr;
      return E_FAIL;
    }
    return advise_holder_->EnumAdvise(out);
  }
  STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override {
    if (!status) return E_POINTER;
    // SETCLIENTSITEFIRST asks the host to set the site before it initializes or loads the control,
    // so that AmbientFont can already reach the container then. INSIDEOUT with ACTIVATEWHENVISIBLE
    // asks for the control to be active in place whenever it is visible.
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
              OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
    return S_OK;
  }
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // --- IOleWindow / IOleInPlaceObject / IOleInPlaceActiveObject ------------
  STDMETHODIMP GetWindow(HWND* out) override {
    if (!out) return E_POINTER;
    *out = static_cast<HWND>(container_.hwnd());
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP InPlaceDeactivate() override {
    if (!active_) return S_OK;
    // Cleared first, so that a call that comes back here while the control is being hidden or the
    // site is being told returns at once and does not release inplace_site_ twice.
    active_ = false;
    control_->UserControl_Hide();
    container_.SetVisible(false);
    // The window leaves the host's parent before OnInPlaceDeactivate. If the host destroyed that
    // parent in response, a window that was still its child would go with it.
    container_.SetParentWindow(nullptr);
    if (inplace_site_) {
      inplace_site_->OnInPlaceDeactivate();
      inplace_site_->Release();
      inplace_site_ = nullptr;
    }
    return S_OK;
  }
  STDMETHODIMP UIDeactivate() override { return S_OK; }
  STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT) override {
    if (!pos) return E_POINTER;
    // The position comes as edges and the container takes a size: left 10 and right 210 give a
    // width of 200. The clipping rectangle is not used.
    container_.SetRect(pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top);
    return S_OK;
  }
  STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG message) override {
    if (!message) return E_INVALIDARG;
    // A key can end the label edit and raise events, and a handler may then release the control,
    // so the same bracket as in Invoke keeps the object until TranslateKey has returned.
    struct Hold {
      ListViewOcx* self;
      ~Hold() { self->Busy(false); }
    } hold{this};
    Busy(true);
    return container_.TranslateKey(message) ? S_OK : S_FALSE;
  }
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

  // --- IOleControl ----------------------------------------------------------
  STDMETHODIMP GetControlInfo(CONTROLINFO* info) override {
    if (!info) return E_POINTER;
    // No mnemonics; Enter and Escape are the control's while the label
    // editor is open.
    info->hAccel = nullptr;
    info->cAccel = 0;
    // The answer holds for this moment; KeysChanged tells the host to ask again.
    info->dwFlags = container_.EditorOpen() ? CTRLINFO_EATS_RETURN | CTRLINFO_EATS_ESCAPE : 0;
    return S_OK;
  }
  STDMETHODIMP OnMnemonic(MSG*) override { return E_NOTIMPL; }
  STDMETHODIMP OnAmbientPropertyChange(DISPID) override { return S_OK; }
  STDMETHODIMP FreezeEvents(BOOL freeze) override {
    // Freezes nest. An unfreeze without a freeze leaves the count at 0: were it to reach -1, the
    // next freeze would only bring it back to 0 and events would still fire.
    frozen_ += freeze ? 1 : (frozen_ > 0 ? -1 : 0);
    return S_OK;
  }

  // --- IViewObject2 ---------------------------------------------------------
  STDMETHODIMP Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds,
                    LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!dc) return E_INVALIDARG;
    if (bounds) {
      container_.Draw(dc, bounds->left, bounds->top, bounds->right, bounds->bottom);
    } else {
      // No bounds: the control's own size, at the origin.
      ::RECT client{};
      GetClientRect(static_cast<HWND>(container_.hwnd()), &client);
      container_.Draw(dc, 0, 0, client.right, client.bottom);
    }
    return S_OK;
  }
  STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** out) override {
    if (out) *out = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override {
    if (sink) sink->AddRef();
    if (view_sink_) view_sink_->Release();
    view_sink_ = sink;
    view_aspects_ = aspects;
    view_flags_ = flags;
    return S_OK;
  }
  STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override {
    if (aspects) *aspects = view_aspects_;
    if (flags) *flags = view_flags_;
    if (sink) {
      *sink = view_sink_;
      if (view_sink_) view_sink_->AddRef();
    }
    return S_OK;
  }
  STDMETHODIMP GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override {
    return GetExtent(aspect, size);
  }

  // --- IPersist / IPersistStreamInit / IPersistPropertyBag -------------------
  STDMETHODIMP GetClassID(CLSID* out) override {
    if (!out) return E_POINTER;
    *out = kClsid;
    return S_OK;
  }
  STDMETHODIMP IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  STDMETHODIMP InitNew() override {
    // InitNew and the two Loads share this flag: an object takes its starting state once, and a
    // second attempt is refused.
    if (initialized_) return E_UNEXPECTED;
    initialized_ = true;
    control_->UserControl_InitProperties();
    return S_OK;
  }
  STDMETHODIMP Load(IStream* stream) override {
    return Safe([&]() -> HRESULT {
      if (!stream) return E_POINTER;
      if (initialized_) return E_UNEXPECTED;
      MemoryBag bag;
      // The stream is read completely into the bag before the control sees any of it, and
      // initialized_ is set after that, so a damaged stream leaves the control untouched and
      // another Load or InitNew possible.
      HRESULT hr = ReadStream(stream, bag);
      if (FAILED(hr)) return hr;
      initialized_ = true;
      control_->UserControl_ReadProperties(bag);
      dirty_ = false;
      return S_OK;
    });
  }
  STDMETHODIMP Save(IStream* stream, BOOL clear_dirty) override {
    return Safe([&]() -> HRESULT {
      if (!stream) return E_POINTER;
      MemoryBag bag;
      control_->UserControl_WriteProperties(bag);
      HRESULT hr = WriteStream(stream, bag);
      if (SUCCEEDED(hr) && clear_dirty) dirty_ = false;
      return hr;
    });
  }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
    if (!size) return E_POINTER;
    // The largest result of WriteStream: tag 4, Enabled 2, ItemHeight 2, Maskcolor 4, name count
    // 4, up to 256 units of 2 bytes, size 8, weight 2, charset 2 and three flag bytes, 543 bytes
    // in total. It must change together with WriteStream.
    size->QuadPart = 4 + 2 + 2 + 4 + 4 + 2 * 256 + 8 + 2 + 2 + 3;
    return S_OK;
  }
  STDMETHODIMP Load(::IPropertyBag* bag, IErrorLog* log) override {
    return Safe([&]() -> HRESULT {
      if (!bag) return E_POINTER;
      if (initialized_) return E_UNEXPECTED;
      // Set before reading, unlike in the stream form: the control reads straight from the host's
      // bag, so it may already have taken some properties when a later one fails.
      initialized_ = true;
      BagAdapter adapter(bag, log);
      control_->UserControl_ReadProperties(adapter);
      dirty_ = false;
      return S_OK;
    });
  }
  STDMETHODIMP Save(::IPropertyBag* bag, BOOL clear_dirty, BOOL) override {
    return Safe([&]() -> HRESULT {
      if (!bag) return E_POINTER;
      BagAdapter adapter(bag, nullptr);
      control_->UserControl_WriteProperties(adapter);
      if (clear_dirty) dirty_ = false;
      return S_OK;
    });
  }

  // The events: by-reference arguments go out as references to storage of
  // the right type, and what a handler stores there is written back into
  // the control's own storage after every handler has run.
  void FireEvent(DispId id, std::span<Variant> args) override {
    // Events raised while frozen are dropped, not queued; the arguments keep the values the
    // control put there.
    if (frozen_ > 0) return;
    std::vector<IDispatch*> sinks = point_.Snapshot<IDispatch>();
    if (sinks.empty()) return;
    const size_t n = args.size();
    // The VARIANTs point into these arrays, so they are sized once and must not grow before the
    // handlers have run. They follow the control's argument order, and argument k uses the one
    // array that fits its type.
    std::vector<short> i2(n);
    std::vector<VARIANT_BOOL> b(n);
    std::vector<float> r4(n);
    std::vector<BSTR> s(n, nullptr);
    std::vector<VARIANTARG> va(n);
    for (size_t k = 0; k < n; ++k) {
      const Variant& a = args[k];
      // For MouseDown(Button, Shift, X, Y) n is 4: Button, with k = 0, goes to va[3], and Y, with
      // k = 3, goes to va[0].
      VARIANTARG& v = va[n - 1 - k];  // the last argument comes first
      VariantInit(&v);
      const auto& st = a.storage();
      if (auto* p = std::get_if<Variant::RefI2>(&st)) {
        i2[k] = *p->p;
        V_VT(&v) = VT_I2 | VT_BYREF;
        V_I2REF(&v) = &i2[k];
      } else if (auto* q = std::get_if<Variant::RefBool>(&st)) {
        b[k] = *q->p ? VARIANT_TRUE : VARIANT_FALSE;
        V_VT(&v) = VT_BOOL | VT_BYREF;
        V_BOOLREF(&v) = &b[k];
      } else if (auto* r = std::get_if<Variant::RefR4>(&st)) {
        r4[k] = *r->p;
        V_VT(&v) = VT_R4 | VT_BYREF;
        V_R4REF(&v) = &r4[k];
      } else if (auto* t = std::get_if<Variant::RefBStr>(&st)) {
        s[k] = ToBstr(*t->p);
        V_VT(&v) = VT_BSTR | VT_BYREF;
        V_BSTRREF(&v) = &s[k];
      }
    }
    DISPPARAMS params{va.data(), nullptr, static_cast<UINT>(n), 0};
    // The sinks share one set of arguments, so a later handler sees what an earlier one stored,
    // and the last value wins. The result of Invoke is ignored, so a failing handler does not keep
    // the next from running.
    for (IDispatch* sink : sinks) {
      VARIANT result;
      VariantInit(&result);
      sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                   nullptr);
      VariantClear(&result);
      sink->Release();
    }
    for (size_t k = 0; k < n; ++k) {
      // Copied back through the pointer inside the control's Variant. A Boolean is normalized on
      // the way, so a handler that stores 1 instead of VARIANT_TRUE still gives kTrue.
      const auto& st = args[k].storage();
      if (auto* p = std::get_if<Variant::RefI2>(&st))
        *p->p = i2[k];
      else if (auto* q = std::get_if<Variant::RefBool>(&st))
        *q->p = b[k] ? kTrue : kFalse;
      else if (auto* r = std::get_if<Variant::RefR4>(&st))
        *r->p = r4[k];
      else if (auto* t = std::get_if<Variant::RefBStr>(&st))
        *t->p = FromBstr(s[k]);
      // Frees the string now in the slot, be it the one made above or one a handler put in its
      // place. For arguments of other types the slot is null, which SysFreeString accepts.
      SysFreeString(s[k]);
    }
  }

 private:
  // --- ContainerSite ----------------------------------------------------------
  FontRef AmbientFont() override {
    if (!site_) return nullptr;
    IDispatch* ambient = nullptr;
    if (FAILED(site_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient))))
      return nullptr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = ambient->Invoke(kAmbientFont, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                 &none, &v, nullptr, nullptr);
    ambient->Release();
    FontRef font;
    if (SUCCEEDED(hr) && (V_VT(&v) == VT_DISPATCH || V_VT(&v) == VT_UNKNOWN) && V_UNKNOWN(&v)) {
      // A copy: the control's canvas must not change the container's font.
      if (FontRef shared = FromOleFont(V_UNKNOWN(&v))) font = shared->Clone();
    }
    VariantClear(&v);
    return font;
  }
  // The container hears of the change by the property's dispatch identifier.
  void PropertyChanged(BStrView name) override {
    dirty_ = true;
    if (const MemberDesc* m = ListViewInterface().Find(name)) {
      for (IPropertyNotifySink* sink : notices_.Snapshot<IPropertyNotifySink>()) {
        sink->OnChanged(m->id);
        sink->Release();
      }
    }
    if (view_sink_) view_sink_->OnViewChange(DVASPECT_CONTENT, -1);
  }
  void KeysChanged() override {
    if (!site_) return;
    // Without this notice the host would go on using the flags of its last GetControlInfo call and
    // could take Enter and Escape for itself while the label editor is open.
    IOleControlSite* cs = nullptr;
    if (SUCCEEDED(site_->QueryInterface(IID_IOleControlSite, reinterpret_cast<void**>(&cs)))) {
      cs->OnControlInfoChanged();
      cs->Release();
    }
  }
  void FocusChanged(bool inside) override {
    if (!site_) return;
    IOleControlSite* cs = nullptr;
    if (SUCCEEDED(site_->QueryInterface(IID_IOleControlSite, reinterpret_cast<void**>(&cs)))) {
      cs->OnFocus(inside);
      cs->Release();
    }
  }

  // Puts the control's window into the host's window and shows it. The call may be repeated while
  // the control is active: the in-place site is then kept, the window is placed again, and
  // UserControl_Show does not run a second time.
  HRESULT InPlaceActivate(IOleClientSite* site, HWND parent, LPCRECT rect, bool ui) {
    if (!site) return E_UNEXPECTED;
    if (!inplace_site_) {
      IOleInPlaceSite* ips = nullptr;
      if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&ips))))
        return E_NOINTERFACE;
      if (ips->CanInPlaceActivate() != S_OK) {
        ips->Release();
        return E_FAIL;
      }
      inplace_site_ = ips;
      ips->OnInPlaceActivate();
    }
    HWND window = parent;
    if (!window) inplace_site_->GetWindow(&window);
    ::RECT pos{0, 0, 0, 0}, clip{0, 0, 0, 0};
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* doc = nullptr;
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof info;
    if (SUCCEEDED(inplace_site_->GetWindowContext(&frame, &doc, &pos, &clip, &info))) {
      // GetWindowContext hands out references to the frame and the document window. They are not
      // needed here, as the call is made for the position, so they are released at once.
      if (frame) frame->Release();
      if (doc) doc->Release();
    }
    // The rectangle given with the verb takes precedence; the one from the site serves when the
    // verb brought none.
    if (rect) pos = *rect;
    container_.SetParentWindow(window);
    container_.SetRect(pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top);
    container_.SetVisible(true);
    // The control hears of being shown after its window has a parent, a place and a size. active_
    // is set before the call, so that an InPlaceDeactivate made from inside it takes effect.
    if (!active_) {
      active_ = true;
      control_->UserControl_Show();
    }
    if (ui) {
      inplace_site_->OnUIActivate();
      SetFocus(static_cast<HWND>(container_.hwnd()));
    }
    return S_OK;
  }

  void ReleaseSite() {
    if (site_) site_->Release();
    site_ = nullptr;
  }

  // No exception may leave a method of the interface: an allocation that
  // fails becomes E_OUTOFMEMORY.
  template <class Body>
  static HRESULT Safe(Body&& body) noexcept {
    // Since the function is noexcept, an exception of a type not caught here ends the process; a
    // body that throws a new type needs a handler for it.
    try {
      return body();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (const RuntimeError&) {
      return E_FAIL;
    }
  }

  template <class T, class V>
  static HRESULT Out(T* out, V value) {
    if (!out) return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
  }
  static Boolean Bool(VARIANT_BOOL v) { return v ? kTrue : kFalse; }
  // An optional string parameter without a default value. An automation
  // layer that binds through the type information passes an omitted one as
  // the bits of its "missing" marker (the error value DISP_E_PARAMNOTFOUND)
  // in place of a string; reading that as a string would read from no
  // memory at all, so it is taken for the empty string it stands for.
  static BStr Optional(BSTR s) {
    const auto bits = reinterpret_cast<std::uintptr_t>(s);
    // The marker is 0x80020004, a negative HRESULT. Going through an unsigned 32-bit type keeps a
    // 64-bit build from widening it to 0xFFFFFFFF80020004, which would not equal the zero-extended
    // bits.
    if (bits == static_cast<std::uint32_t>(DISP_E_PARAMNOTFOUND)) return {};
    return FromBstr(s);
  }
  static VARIANT_BOOL ToVb(Boolean b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

  // Runs body on a copy of the caller's index and writes the copy back, because the control takes
  // indexes by reference and may change them. If body throws, *index keeps its old value.
  template <class Body>
  HRESULT Indexed(short* index, Body&& body) {
    if (!index) return E_POINTER;
    Integer i = *index;
    body(i);
    *index = i;
    return S_OK;
  }
  template <class Body>
  HRESULT IndexedText(short* index, BSTR* out, Body&& body) {
    if (!out) return E_POINTER;
    return Indexed(index, [&](Integer& i) { *out = ToBstr(body(i)); });
  }
  template <class Body>
  HRESULT IndexedRefText(short* index, BSTR* value, Body&& body) {
    if (!value) return E_POINTER;
    return Indexed(index, [&](Integer& i) {
      BStr s = FromBstr(*value);
      body(i, s);
      // The caller's string is replaced just when the control changed it, so otherwise the
      // caller's pointer stays valid. The old string is freed here, because the new one takes its
      // place in the caller's variable.
      if (s != FromBstr(*value)) {
        SysFreeString(*value);
        *value = ToBstr(s);
      }
    });
  }

  HRESULT ReadStream(IStream* st, MemoryBag& bag) {
    DWORD tag = 0;
    short enabled = 0, height = 0;
    DWORD mask = 0, name_len = 0;
    HRESULT hr;
    if (FAILED(hr = Get(st, tag))) return hr;
    if (tag != kStreamTag) return E_FAIL;
    if (FAILED(hr = Get(st, enabled)) || FAILED(hr = Get(st, height)) ||
        FAILED(hr = Get(st, mask)) || FAILED(hr = Get(st, name_len)))
      return hr;
    // WriteStream cuts the name at 256 units, so a larger count means a damaged stream. The test
    // comes before a string of that length is allocated.
    if (name_len > 256) return E_FAIL;
    BStr name(name_len, u'\0');
    for (auto& c : name) {
      WCHAR w = 0;
      if (FAILED(hr = Get(st, w))) return hr;
      c = static_cast<char16_t>(w);
    }
    LONGLONG size = 0;
    short weight = 0, charset = 0;
    BYTE italic = 0, underline = 0, strike = 0;
    if (FAILED(hr = Get(st, size)) || FAILED(hr = Get(st, weight)) ||
        FAILED(hr = Get(st, charset)) || FAILED(hr = Get(st, italic)) ||
        FAILED(hr = Get(st, underline)) || FAILED(hr = Get(st, strike)))
      return hr;
    auto font = std::make_shared<bx::Font>();
    try {
      font->SetName(name);
      // Undoes the scaling of WriteStream: 82500 becomes 8.25 points.
      font->SetSize(static_cast<double>(size) / 10000.0);
      font->SetWeight(weight);
      font->SetCharset(charset);
    } catch (const RuntimeError&) {
      return E_FAIL;
    }
    font->SetItalic(italic != 0);
    font->SetUnderline(underline != 0);
    font->SetStrikethrough(strike != 0);
    // The keys are spelled as FoldCase gives them, because ReadProperty folds a name before it
    // looks it up here.
    bag.values[u"enabled"] = Variant::Bool16(enabled ? kTrue : kFalse);
    bag.values[u"font"] = Variant(ObjectRef(font));
    bag.values[u"itemheight"] = Variant(Integer{height});
    bag.values[u"maskcolor"] = Variant(static_cast<Long>(mask));
    return S_OK;
  }

  HRESULT WriteStream(IStream* st, MemoryBag& bag) {
    auto read = [&](const char16_t* key) {
      auto it = bag.values.find(key);
      return it == bag.values.end() ? Variant() : it->second;
    };
    short enabled = -1, height = 18;
    DWORD mask = 0xFF00FF;
    FontRef font;
    try {
      Variant e = read(u"enabled"), h = read(u"itemheight"), m = read(u"maskcolor");
      if (!e.is_empty()) enabled = ToBool(e);
      if (!h.is_empty()) height = ToInteger(h);
      if (!m.is_empty()) mask = static_cast<DWORD>(ToLong(m));
      Variant f = read(u"font");
      if (f.is_object()) font = std::dynamic_pointer_cast<bx::Font>(ToObject(f));
    } catch (const RuntimeError&) {
      return E_FAIL;
    }
    // ReadStream expects the font fields in any stream, so the default font stands in when the bag
    // holds none.
    if (!font) font = DefaultFont();
    SyncFromOleFont(*font);  // the host may have changed it through its OLE font
    HRESULT hr;
    const BStr& name = font->Name();
    // Cut to the length ReadStream accepts and GetSizeMax allows for: a name of 300 units is
    // stored as the count 256 and its first 256 units.
    DWORD name_len = static_cast<DWORD>(std::min<size_t>(name.size(), 256));
    // Order and widths must match ReadStream field for field, since the stream carries no field
    // names. A changed layout read under the same tag would be misread.
    if (FAILED(hr = Put(st, kStreamTag)) || FAILED(hr = Put(st, enabled)) ||
        FAILED(hr = Put(st, height)) || FAILED(hr = Put(st, mask)) ||
        FAILED(hr = Put(st, name_len)))
      return hr;
    for (DWORD i = 0; i < name_len; ++i)
      if (FAILED(hr = Put(st, static_cast<WCHAR>(name[i])))) return hr;
    // Adding 0.5 rounds to the nearest unit, so 8.25 points is stored as 82500 even if the product
    // comes out slightly below it.
    LONGLONG size = static_cast<LONGLONG>(font->Size() * 10000.0 + 0.5);
    if (FAILED(hr = Put(st, size)) || FAILED(hr = Put(st, static_cast<short>(font->Weight()))) ||
        FAILED(hr = Put(st, static_cast<short>(font->Charset()))) ||
        FAILED(hr = Put(st, static_cast<BYTE>(font->Italic()))) ||
        FAILED(hr = Put(st, static_cast<BYTE>(font->Underline()))) ||
        FAILED(hr = Put(st, static_cast<BYTE>(font->Strikethrough()))))
      return hr;
    return S_OK;
  }

  LONG refs_ = 1;
  // Declared before control_ and so destroyed after it: when the constructor fails partway, the
  // control still goes before the container it was built on.
  WinContainer container_;
  std::unique_ptr<ListView> control_;
  ConnectionPoint point_;
  ConnectionPoint notices_;
  ObjectSafety safety_{*static_cast<_ListView*>(this), kIid};
  ITypeInfo* typeinfo_ = nullptr;
  ITypeInfo* classinfo_ = nullptr;
  IOleClientSite* site_ = nullptr;
  IOleInPlaceSite* inplace_site_ = nullptr;
  IAdviseSink* view_sink_ = nullptr;
  DWORD view_aspects_ = 0, view_flags_ = 0;
  IOleAdviseHolder* advise_holder_ = nullptr;
  // In HIMETRIC units, 2540 to the inch: at 96 dpi, 192 pixels are 2 inches or 5080 units, and 144
  // pixels are 1.5 inches or 3810 units.
  SIZEL extent_{5080, 3810};  // 192 x 144 pixels
  bool active_ = false;
  bool initialized_ = false;
  bool dirty_ = false;
  int frozen_ = 0;
  int busy_ = 0;
  bool ending_ = false;
  bool destroying_ = false;

  friend class ConnectionPoint;
};

STDMETHODIMP_(ULONG) ConnectionPoint::AddRef() { return owner_.AddRef(); }
STDMETHODIMP_(ULONG) ConnectionPoint::Release() { return owner_.Release(); }
STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  *out = static_cast<IConnectionPointContainer*>(&owner_);
  owner_.AddRef();
  return S_OK;
}

}  // namespace

HRESULT CreateListView(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  ListViewOcx* object = nullptr;
  try {
    object = new ListViewOcx();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const RuntimeError&) {
    return E_FAIL;  // no window could be made for it
  }
  // Without its type information the object could not answer GetTypeInfo, so creation fails.
  // Release deletes it, as the creator's reference is the one it has.
  if (!object->typeinfo_ok()) {
    object->Release();
    return TYPE_E_CANTLOADLIBRARY;
  }
  // On success this adds a second reference, and the Release below drops the one from creation,
  // which leaves one for the caller. When riid is not supported, the same Release takes the count
  // to 0 and deletes the object.
  HRESULT hr = object->QueryInterface(riid, out);
  object->Release();
  return hr;
}

}  // namespace bx::win32
