/*
 * Carries values both ways between OLE automation and the platform's Variant. FromVariant strips
 * references, then maps each type directly, through FromObject, or through a system conversion;
 * ToVariant picks the VARIANT type from the alternative held. DispatchProxy joins the two: a call
 * on a host object sends its arguments out through ToVariant and brings the result back through
 * FromVariant, which may itself create another proxy.
 */
#include "ocx/win32/ocx_variant.h"

#include <vector>

#include "platform/win32/ole_objects.h"

namespace bx::win32 {
namespace {

// An object of the host reached late-bound through its IDispatch, so that
// the platform's conversions can read its default member.
class DispatchProxy final : public IDispatchObject {
 public:
  // The proxy takes a reference of its own and gives it back in the destructor; copying is deleted
  // because a copy would release it twice.
  explicit DispatchProxy(IDispatch* d) : d_(d) { d_->AddRef(); }
  ~DispatchProxy() override { d_->Release(); }
  DispatchProxy(const DispatchProxy&) = delete;
  DispatchProxy& operator=(const DispatchProxy&) = delete;

  HResult GetIDsOfNames(BStrView name, DispId& id) override {
    std::wstring w(name.begin(), name.end());
    LPOLESTR names[1] = {w.data()};
    // Preset so that id gets a defined value even when the lookup fails without writing one.
    DISPID dispid = DISPID_UNKNOWN;
    HRESULT hr = d_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
    id = dispid;
    return hr;
  }

  HResult Invoke(DispId id, std::uint16_t kind, std::span<Variant> args, Variant* result,
                 ExcepInfo* excep) override {
    std::vector<VARIANTARG> va(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      VariantInit(&va[i]);
      // DISPPARAMS holds arguments in reverse: of three, args[2] goes to va[0] and args[0] to
      // va[2].
      ToVariant(args[args.size() - 1 - i], va[i]);  // the last argument comes first
    }
    // A property put must name its new value with this id. Named arguments lead the array, so the
    // name falls on va[0], the last argument passed.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{va.data(), nullptr, static_cast<UINT>(va.size()), 0};
    if (kind & (kInvokePropertyPut | kInvokePropertyPutRef)) {
      params.rgdispidNamedArgs = &named;
      params.cNamedArgs = 1;
    }
    VARIANT out;
    VariantInit(&out);
    EXCEPINFO ei{};
    HRESULT hr = d_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, &out, &ei, nullptr);
    for (auto& v : va) VariantClear(&v);
    if (SUCCEEDED(hr) && result) *result = FromVariant(out);
    VariantClear(&out);
    if (hr == DISP_E_EXCEPTION && excep) {
      // The low 16 bits of an scode are its error number: 0x800A000D gives 13. A server fills in
      // either scode or wCode, so wCode serves when scode is zero.
      excep->number = ei.scode ? (ei.scode & 0xFFFF) : ei.wCode;
      excep->description = ei.bstrDescription ? ToUtf8(FromBstr(ei.bstrDescription)) : "";
    }
    // The caller of Invoke owns these strings, and SysFreeString accepts null for those left
    // unset.
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    return hr;
  }

  std::u16string TypeName() const override { return u"Object"; }

 private:
  IDispatch* d_;
};

// Fonts and pictures are tried before IDispatch because OLE's own font and picture objects also
// offer IDispatch and would otherwise end up as proxies. A null pointer becomes an empty object
// reference, not an error.
Variant FromObject(IUnknown* unknown) {
  if (!unknown) return Variant(ObjectRef());
  if (FontRef f = FromOleFont(unknown)) return Variant(ObjectRef(f));
  if (PictureRef p = FromOlePicture(unknown)) return Variant(ObjectRef(p));
  IDispatch* d = nullptr;
  if (SUCCEEDED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) {
    auto proxy = std::make_shared<DispatchProxy>(d);
    // Drops the reference QueryInterface added; the proxy holds its own by now.
    d->Release();
    return Variant(ObjectRef(proxy));
  }
  Raise(ErrorCode::ObjectDoesntSupport);
}

}  // namespace

BStr FromBstr(BSTR s) {
  if (!s) return {};
  // The length comes from the BSTR's prefix, so embedded NULs do not cut the text short.
  return BStr(reinterpret_cast<const char16_t*>(s), SysStringLen(s));
}

BSTR ToBstr(BStrView s) {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()),
                           static_cast<UINT>(s.size()));
}

Variant FromVariant(const VARIANT& in) {
  const VARIANT* v = &in;
  // References to references are followed a few levels deep; a chain that
  // goes on (a VARIANT that refers to itself) is no value.
  for (int depth = 0; V_VT(v) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(v); ++depth) {
    // Eight references are followed, at depths 0 to 7; a ninth raises the error.
    if (depth == kMaxRefDepth) Raise(ErrorCode::TypeMismatch);
    v = V_VARIANTREF(v);
  }
  // One case serves both forms: the switch ignores VT_BYREF, and ref decides whether the value or
  // the pointer to it is read.
  const bool ref = (V_VT(v) & VT_BYREF) != 0;
  switch (V_VT(v) & ~VT_BYREF) {
    case VT_EMPTY: return Variant();
    case VT_NULL: return Variant::NullValue();
    case VT_I2: return Variant(Integer{ref ? *V_I2REF(v) : V_I2(v)});
    case VT_I4: return Variant(Long{ref ? *V_I4REF(v) : V_I4(v)});
    case VT_INT: return Variant(Long{ref ? *V_INTREF(v) : V_INT(v)});
    // A byte widens to Integer, so ToVariant would send it back as VT_I2.
    case VT_UI1: return Variant(Integer{ref ? *V_UI1REF(v) : V_UI1(v)});
    case VT_R4: return Variant(Single{ref ? *V_R4REF(v) : V_R4(v)});
    case VT_R8: return Variant(Double{ref ? *V_R8REF(v) : V_R8(v)});
    case VT_BSTR: return Variant(FromBstr(ref ? *V_BSTRREF(v) : V_BSTR(v)));
    case VT_BOOL: return Variant::Bool16(ref ? *V_BOOLREF(v) : V_BOOL(v));
    case VT_ERROR: return Variant(Variant::ErrorValue{ref ? *V_ERRORREF(v) : V_ERROR(v)});
    case VT_DISPATCH: return FromObject(ref ? *V_DISPATCHREF(v) : V_DISPATCH(v));
    case VT_UNKNOWN: return FromObject(ref ? *V_UNKNOWNREF(v) : V_UNKNOWN(v));
    default: {
      // Anything else (currency, dates, unsigned and 64-bit integers) goes
      // through the system's conversion to a double or, failing that, text.
      VARIANT tmp;
      VariantInit(&tmp);
      // The double is tried first, so a date arrives as its serial number, and 64-bit integers
      // beyond 2^53 may be rounded. A VT_R8 result owns no memory, unlike the BSTR below, which
      // has to be cleared.
      if (SUCCEEDED(VariantChangeType(&tmp, const_cast<VARIANT*>(v), 0, VT_R8))) {
        double d = V_R8(&tmp);
        return Variant(Double{d});
      }
      if (SUCCEEDED(VariantChangeType(&tmp, const_cast<VARIANT*>(v), 0, VT_BSTR))) {
        BStr s = FromBstr(V_BSTR(&tmp));
        VariantClear(&tmp);
        return Variant(std::move(s));
      }
      Raise(ErrorCode::TypeMismatch);
    }
  }
}

HRESULT ToVariant(const Variant& value, VARIANT& out) {
  // Earlier contents of out are overwritten, not released. Initialising first lets the caller use
  // VariantClear after a failure too.
  VariantInit(&out);
  // This local must outlive s, which refers into its storage.
  Variant v = value.Deref();
  const auto& s = v.storage();
  if (std::holds_alternative<std::monostate>(s)) return S_OK;
  if (std::holds_alternative<Variant::Null>(s)) {
    V_VT(&out) = VT_NULL;
  } else if (auto* i2 = std::get_if<Integer>(&s)) {
    V_VT(&out) = VT_I2;
    V_I2(&out) = *i2;
  } else if (auto* i4 = std::get_if<Long>(&s)) {
    V_VT(&out) = VT_I4;
    V_I4(&out) = *i4;
  } else if (auto* r4 = std::get_if<Single>(&s)) {
    V_VT(&out) = VT_R4;
    V_R4(&out) = *r4;
  } else if (auto* r8 = std::get_if<Double>(&s)) {
    V_VT(&out) = VT_R8;
    V_R8(&out) = *r8;
  } else if (auto* str = std::get_if<BStr>(&s)) {
    V_VT(&out) = VT_BSTR;
    V_BSTR(&out) = ToBstr(*str);
  } else if (auto* b = std::get_if<Variant::BoolValue>(&s)) {
    V_VT(&out) = VT_BOOL;
    V_BOOL(&out) = b->value ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (auto* e = std::get_if<Variant::ErrorValue>(&s)) {
    V_VT(&out) = VT_ERROR;
    V_ERROR(&out) = e->scode;
  } else if (auto* o = std::get_if<ObjectRef>(&s)) {
    V_VT(&out) = VT_DISPATCH;
    // Set before the casts, so an empty reference goes out as a null object and the mismatch
    // return leaves no stray pointer for VariantClear to release.
    V_DISPATCH(&out) = nullptr;
    if (auto f = std::dynamic_pointer_cast<Font>(*o)) {
      V_DISPATCH(&out) = ToOleFont(f);
    } else if (auto p = std::dynamic_pointer_cast<Picture>(*o)) {
      V_DISPATCH(&out) = ToOlePicture(p);
    } else if (*o) {
      return DISP_E_TYPEMISMATCH;  // no other platform object crosses to a host
    }
  } else {
    return DISP_E_BADVARTYPE;  // arrays do not cross
  }
  return S_OK;
}

}  // namespace bx::win32
