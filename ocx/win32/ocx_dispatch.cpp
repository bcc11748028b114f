#include "ocx/win32/ocx_dispatch.h"

#include <memory>
#include <new>
#include <vector>

#include "ocx/win32/ocx_variant.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/variant.h"

namespace bx::win32 {
namespace {

// The caller's storage behind one by-reference argument, and the local copy
// in the platform's form that the dispatch layer reads and writes.
struct RefSlot {
  VARIANT* target = nullptr;  // a typed reference, or the VARIANT a VT_VARIANT reference names
  VARTYPE vt = VT_EMPTY;      // the typed reference's type; VT_VARIANT for a whole VARIANT
  Integer i2 = 0;
  Long i4 = 0;
  Single r4 = 0;
  Double r8 = 0;
  Boolean b = kFalse;
  BStr s;
  Variant v, before;
};

// Two values the same in type and content (objects: the same object).
bool Same(const Variant& a, const Variant& b) {
  if (a.type() != b.type()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b.storage());
        if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, Variant::Null>) {
          return true;
        } else if constexpr (std::is_same_v<T, Variant::ErrorValue>) {
          return x.scode == y.scode;
        } else if constexpr (std::is_same_v<T, Variant::BoolValue>) {
          return x.value == y.value;
        } else if constexpr (std::is_same_v<T, Integer> || std::is_same_v<T, Long> ||
                             std::is_same_v<T, Single> || std::is_same_v<T, Double> ||
                             std::is_same_v<T, BStr> || std::is_same_v<T, ObjectRef> ||
                             std::is_same_v<T, Variant::Array>) {
          return x == y;
        } else {
          return x.p == y.p;
        }
      },
      a.storage());
}

// The argument for a by-reference parameter: a reference to a local copy
// when the caller passed a reference the copy can be written back to.
bool MakeRef(VARIANT* arg, RefSlot& slot, Variant& out) {
  VARIANT* t = arg;
  // A reference to a VARIANT that itself holds a reference: the innermost one.
  for (int depth = 0; V_VT(t) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(t) &&
                      (V_VT(V_VARIANTREF(t)) & VT_BYREF);
       ++depth) {
    if (depth == kMaxRefDepth) Raise(ErrorCode::TypeMismatch);
    t = V_VARIANTREF(t);
  }
  if (!(V_VT(t) & VT_BYREF) || !V_BYREF(t)) return false;
  slot.vt = V_VT(t) & ~VT_BYREF;
  switch (slot.vt) {
    case VT_VARIANT:
      slot.target = V_VARIANTREF(t);
      slot.v = FromVariant(*slot.target);
      slot.before = slot.v;
      out = Variant(Variant::RefVariant{&slot.v});
      return true;
    case VT_I2:
      slot.i2 = *V_I2REF(t);
      out = Variant(Variant::RefI2{&slot.i2});
      break;
    case VT_I4:
      slot.i4 = *V_I4REF(t);
      out = Variant(Variant::RefI4{&slot.i4});
      break;
    case VT_R4:
      slot.r4 = *V_R4REF(t);
      out = Variant(Variant::RefR4{&slot.r4});
      break;
    case VT_R8:
      slot.r8 = *V_R8REF(t);
      out = Variant(Variant::RefR8{&slot.r8});
      break;
    case VT_BOOL:
      slot.b = *V_BOOLREF(t) ? kTrue : kFalse;
      out = Variant(Variant::RefBool{&slot.b});
      break;
    case VT_BSTR:
      slot.s = FromBstr(*V_BSTRREF(t));
      out = Variant(Variant::RefBStr{&slot.s});
      break;
    default:
      return false;  // other references (objects, bytes, dates) are read, not written
  }
  slot.target = t;
  return true;
}

// What the member left in the local copy, into the caller's storage.
void WriteBack(RefSlot& slot) {
  VARIANT* t = slot.target;
  switch (slot.vt) {
    case VT_VARIANT: {
      if (Same(slot.v, slot.before)) return;
      VARIANT nv;
      if (FAILED(ToVariant(slot.v, nv))) return;  // the variable keeps what it had
      VariantClear(t);
      *t = nv;
      return;
    }
    case VT_I2: *V_I2REF(t) = slot.i2; return;
    case VT_I4: *V_I4REF(t) = slot.i4; return;
    case VT_R4: *V_R4REF(t) = slot.r4; return;
    case VT_R8: *V_R8REF(t) = slot.r8; return;
    case VT_BOOL: *V_BOOLREF(t) = slot.b ? VARIANT_TRUE : VARIANT_FALSE; return;
    case VT_BSTR:
      if (FromBstr(*V_BSTRREF(t)) == slot.s) return;
      SysFreeString(*V_BSTRREF(t));
      *V_BSTRREF(t) = ToBstr(slot.s);
      return;
    default: return;
  }
}

bool NameIs(BStrView name, std::string_view table_name) {
  return FoldCase(name) == FoldCase(ToBStr(table_name));
}

}  // namespace

HRESULT IdsOfNames(const InterfaceDesc& itf, LPOLESTR* names, UINT count, DISPID* ids) {
  if (count == 0) return S_OK;
  if (!names || !ids) return E_POINTER;
  auto view = [&](UINT i) {
    const OLECHAR* n = names[i] ? names[i] : L"";
    return BStrView(reinterpret_cast<const char16_t*>(n), wcslen(n));
  };
  HRESULT hr = S_OK;
  const MemberDesc* m = itf.Find(view(0));
  ids[0] = m ? m->id : DISPID_UNKNOWN;
  if (!m) hr = DISP_E_UNKNOWNNAME;
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (m) {
      for (size_t k = 0; k < m->params.size(); ++k)
        if (NameIs(view(i), m->params[k].name)) ids[i] = static_cast<DISPID>(k);
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT InvokeBound(IDispatchObject& object, const InterfaceDesc& itf, DISPID id, WORD flags,
                    DISPPARAMS* params, VARIANT* result, UINT* arg_err) {
  const MemberDesc* m = itf.Find(id);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  if (params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
      (params->cNamedArgs && !params->rgdispidNamedArgs))
    return E_INVALIDARG;

  // The parameters this call binds: for an assignment, the value follows
  // the index arguments.
  const bool assigns = m->kind == MemberKind::Property &&
                       (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) &&
                       !((flags & DISPATCH_PROPERTYGET) && m->get);
  std::vector<const ParamDesc*> formal;
  for (const ParamDesc& p : m->params) formal.push_back(&p);
  const ParamDesc value{"Value", m->value, m->value_by_ref, false, {}};
  if (assigns) formal.push_back(&value);

  // The arguments in their natural order; a gap left by named arguments is
  // an omitted one.
  const UINT positional = params->cArgs - params->cNamedArgs;
  std::vector<VARIANT*> slots(positional, nullptr);
  for (UINT k = 0; k < positional; ++k) slots[k] = &params->rgvarg[params->cArgs - 1 - k];
  VARIANT* put_value = nullptr;
  for (UINT j = 0; j < params->cNamedArgs; ++j) {
    const DISPID named = params->rgdispidNamedArgs[j];
    if (named == DISPID_PROPERTYPUT) {  // the value of an assignment, the last argument
      put_value = &params->rgvarg[j];
      continue;
    }
    if (named < 0 || static_cast<size_t>(named) >= m->params.size() ||
        (static_cast<size_t>(named) < slots.size() && slots[named])) {
      if (arg_err) *arg_err = j;
      return DISP_E_PARAMNOTFOUND;
    }
    if (slots.size() <= static_cast<size_t>(named)) slots.resize(named + 1, nullptr);
    slots[named] = &params->rgvarg[j];
  }
  if (put_value) slots.push_back(put_value);
  // Too many arguments, or an assignment to a method, is the dispatch
  // layer's to refuse.

  std::vector<RefSlot> refs(slots.size());  // never resized: the arguments point into it
  std::vector<bool> is_ref(slots.size(), false);
  std::vector<Variant> args(slots.size());
  for (size_t k = 0; k < slots.size(); ++k) {
    if (!slots[k]) {
      args[k] = Variant::Missing();
      continue;
    }
    try {
      if (k < formal.size() && formal[k]->by_ref) is_ref[k] = MakeRef(slots[k], refs[k], args[k]);
      if (!is_ref[k]) args[k] = FromVariant(*slots[k]);
    } catch (const RuntimeError&) {
      if (arg_err) *arg_err = static_cast<UINT>(slots[k] - params->rgvarg);
      return DISP_E_TYPEMISMATCH;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  Variant out;
  HResult hr = object.Invoke(id, flags, args, result ? &out : nullptr, nullptr);
  // A required argument given as "missing" is a type mismatch, as the
  // system's binding through the type information answers it.
  if (hr == kDispEParamNotOptional) return DISP_E_TYPEMISMATCH;
  if (FAILED(hr)) return hr;
  try {
    for (size_t k = 0; k < slots.size(); ++k)
      if (is_ref[k]) WriteBack(refs[k]);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (result) {
    VariantInit(result);
    if (!out.is_empty()) return ToVariant(out, *result);
  }
  return S_OK;
}

}  // namespace bx::win32
