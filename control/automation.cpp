// The dispatch layer of the ListView: every call is checked and converted
// against the automation table, then handed to the member it names.
#include "control/automation.h"

#include <atomic>
#include <vector>

#include "control/list_view.h"
#include "platform/host/font.h"
#include "platform/host/picture.h"

namespace bx {
namespace {

enum class Op { Get, Let, Set, Call };

// A refusal of the dispatch layer, before the member runs.
struct Refused {
  HResult hr;
};

VarType PlainType(AutoType t) {
  switch (t) {
    case AutoType::Boolean: return kVtBool;
    case AutoType::Integer: return kVtI2;
    case AutoType::Long:
    case AutoType::Color:
    case AutoType::LabelEditMode: return kVtI4;
    case AutoType::Single: return kVtR4;
    case AutoType::Double: return kVtR8;
    case AutoType::String: return kVtBStr;
    case AutoType::Font:
    case AutoType::Picture:
    case AutoType::Object: return kVtDispatch;
    case AutoType::Variant:
    case AutoType::Void: return kVtVariant;
  }
  return kVtVariant;
}

// An argument in the member's own type: the standard conversion, and for
// object types a check that the object is of the kind the member takes
// (Nothing passes; the member decides what it makes of it).
Variant Convert(const Variant& arg, AutoType type) {
  try {
    Variant v = ChangeType(arg.Deref(), PlainType(type));
    if (type == AutoType::Font || type == AutoType::Picture) {
      ObjectRef object = std::get<ObjectRef>(v.storage());
      bool fits = !object || (type == AutoType::Font
                                  ? static_cast<bool>(std::dynamic_pointer_cast<Font>(object))
                                  : static_cast<bool>(std::dynamic_pointer_cast<Picture>(object)));
      if (!fits) throw Refused{kDispETypeMismatch};
    }
    return v;
  } catch (const RuntimeError& e) {
    throw Refused{e.code() == ErrorCode::Overflow ? kDispEOverflow : kDispETypeMismatch};
  }
}

// The value an omitted optional argument takes: its declared default, or
// the empty value of its type.
Variant DefaultOf(const ParamDesc& p) {
  if (p.default_value) {
    std::string_view text = *p.default_value;
    if (text.size() >= 2 && text.front() == '"') {
      return Convert(Variant(ToBStr(text.substr(1, text.size() - 2))), p.type);
    }
    return Convert(Variant(ToBStr(text)), p.type);
  }
  switch (p.type) {
    case AutoType::String: return Variant(BStr());
    case AutoType::Variant: return Variant::Missing();
    case AutoType::Font:
    case AutoType::Picture:
    case AutoType::Object: return Variant(ObjectRef());
    default: return Convert(Variant(Integer{0}), p.type);
  }
}

Integer I2(const Variant& v) { return std::get<Integer>(v.storage()); }
Long I4(const Variant& v) { return std::get<Long>(v.storage()); }
Boolean Bool(const Variant& v) { return std::get<Variant::BoolValue>(v.storage()).value; }
BStr Str(const Variant& v) { return std::get<BStr>(v.storage()); }
ObjectRef Obj(const Variant& v) { return std::get<ObjectRef>(v.storage()); }

// Runs the member. `a` holds the converted arguments (for a let or set the
// value last); by-reference arguments are written back into `a`; a read
// leaves its value in `out`.
void CallMember(ListView& lv, DispId id, Op op, std::vector<Variant>& a, Variant& out) {
  switch (id) {
    case 0x6803000E:
      if (op == Op::Get) out = Variant::Bool16(lv.Sorted()); else lv.LetSorted(Bool(a[0]));
      return;
    case 0x6803000D:
      if (op == Op::Get) out = Variant::Bool16(lv.HideSelection());
      else lv.LetHideSelection(Bool(a[0]));
      return;
    case 0x6803000C:
      if (op == Op::Get) out = Variant(lv.LabelEdit()); else lv.LetLabelEdit(I4(a[0]));
      return;
    case 0x6803000B:
      out = Variant(lv.Count());
      return;
    case 0x6803000A: {
      Integer index = I2(a[0]);
      if (op == Op::Get) out = Variant(lv.ImageKey(index)); else lv.LetImageKey(index, Str(a[1]));
      a[0] = Variant(index);
      return;
    }
    case 0x68030009: {
      Integer index = I2(a[0]);
      if (op == Op::Get) out = Variant(lv.Text(index)); else lv.LetText(index, Str(a[1]));
      a[0] = Variant(index);
      return;
    }
    case 0x68030008:
    case 0x68030007: {
      const bool tag = id == 0x68030008;
      Integer index = I2(a[0]);
      if (op == Op::Get) {
        out = Variant(tag ? lv.ItemTag(index) : lv.ItemSubTag(index));
      } else {
        BStr value = Str(a[1]);
        if (tag) lv.LetItemTag(index, value); else lv.LetItemSubTag(index, value);
        a[1] = Variant(std::move(value));
      }
      a[0] = Variant(index);
      return;
    }
    case 0x68030006: {
      Integer index = I2(a[0]);
      if (op == Op::Get) out = Variant::Bool16(lv.Selected(index));
      else lv.LetSelected(index, Bool(a[1]));
      a[0] = Variant(index);
      return;
    }
    case 0x68030005:
      if (op == Op::Get) {
        out = Variant(lv.ItemHeight());
      } else {
        Integer value = I2(a[0]);
        lv.LetItemHeight(value);
        a[0] = Variant(value);
      }
      return;
    case 0x68030004:
      out = Variant(lv.ItemIndex());
      return;
    case 0x68030003:
      if (op == Op::Get) out = Variant(static_cast<Long>(lv.MaskColor()));
      else lv.LetMaskColor(static_cast<OleColor>(I4(a[0])));
      return;
    case 0x68030002:
      if (op == Op::Get) out = Variant(ObjectRef(lv.Font()));
      else lv.SetFont(std::dynamic_pointer_cast<Font>(Obj(a[0])));
      return;
    case 0x68030001:
      if (op == Op::Get) out = Variant::Bool16(lv.Enabled()); else lv.LetEnabled(Bool(a[0]));
      return;
    case 0x6003000F:
      lv.StartLabelEdit();
      return;
    case 0x60030010: {
      Boolean cancel = Bool(a[0]);
      lv.EndLabelEdit(cancel);
      a[0] = Variant::Bool16(cancel);
      return;
    }
    case 0x60030011:
      lv.Delete(I2(a[0]));
      return;
    case 0x60030012:
      lv.Add(Str(a[0]), Str(a[1]), Str(a[2]), Str(a[3]));
      return;
    case 0x60030013: {
      PictureRef picture = std::dynamic_pointer_cast<Picture>(Obj(a[1]));
      lv.AddImage(Str(a[0]), picture);
      a[1] = Variant(ObjectRef(picture));
      return;
    }
    case 0x60030014:
      lv.ChangeImages(a[0]);
      return;
  }
  throw Refused{kDispEMemberNotFound};
}

// Which operation a call asks of a member, or a refusal.
Op ChooseOp(const MemberDesc& m, std::uint16_t kind, std::span<Variant> args) {
  if (m.kind == MemberKind::Method) {
    if (kind & kInvokeMethod) return Op::Call;
    throw Refused{kDispEMemberNotFound};
  }
  if (m.kind != MemberKind::Property) throw Refused{kDispEMemberNotFound};
  if ((kind & kInvokePropertyGet) && m.get) return Op::Get;
  if ((kind & kInvokePropertyPutRef) && m.set) return Op::Set;
  if (kind & kInvokePropertyPut) {
    if (m.let) return Op::Let;
    // A set-only property also takes a plain put of an object, since a
    // script host cannot tell the two assignments apart.
    if (m.set && !args.empty() && args.back().is_object()) return Op::Set;
  }
  throw Refused{kDispEMemberNotFound};
}

HResult Dispatch(ListView& lv, const MemberDesc& m, std::uint16_t kind, std::span<Variant> args,
                 Variant* result) {
  const Op op = ChooseOp(m, kind, args);
  const bool assigns = op == Op::Let || op == Op::Set;

  // The parameters of this call: the index or method parameters, and for an
  // assignment the value as one more, required.
  std::vector<ParamDesc> params = m.params;
  if (assigns) params.push_back({"value", m.value, m.value_by_ref, false, {}});
  size_t required = 0;
  for (const ParamDesc& p : params) required += p.optional ? 0 : 1;
  if (args.size() < required || args.size() > params.size()) {
    throw Refused{kDispEBadParamCount};
  }

  std::vector<Variant> values;
  values.reserve(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const bool omitted = i >= args.size() || args[i].is_missing();
    if (omitted) {
      if (!params[i].optional) throw Refused{kDispEParamNotOptional};
      values.push_back(DefaultOf(params[i]));
    } else {
      values.push_back(Convert(args[i], params[i].type));
    }
  }

  Variant out;
  CallMember(lv, m.id, op, values, out);

  // What the member wrote into a by-reference parameter goes back into the
  // caller's storage, where the caller passed a reference.
  for (size_t i = 0; i < args.size(); ++i) {
    if (!params[i].by_ref || !args[i].is_ref()) continue;
    try {
      args[i].AssignThroughRef(values[i]);
    } catch (const RuntimeError&) {
      // The caller's storage cannot hold the value: it keeps what it had.
    }
  }
  if (result) *result = op == Op::Get ? std::move(out) : Variant();
  return S_OK_;
}

}  // namespace

namespace {
std::atomic<long> live_automation_objects{0};
}  // namespace

ListViewAutomation::ListViewAutomation(ListView* control) : control_(control) {
  ++live_automation_objects;
}

ListViewAutomation::~ListViewAutomation() { --live_automation_objects; }

long ListViewAutomation::Live() { return live_automation_objects.load(); }

HResult ListViewAutomation::GetIDsOfNames(BStrView name, DispId& id) {
  const MemberDesc* m = ListViewInterface().Find(name);
  if (!m) {
    id = kDispIdUnknown;
    return kDispEUnknownName;
  }
  id = m->id;
  return S_OK_;
}

HResult ListViewAutomation::Invoke(DispId id, std::uint16_t kind, std::span<Variant> args,
                                   Variant* result, ExcepInfo*) {
  if (!control_) return kRpcEDisconnected;
  const MemberDesc* m = ListViewInterface().Find(id);
  if (!m) return kDispEMemberNotFound;
  try {
    return Dispatch(*control_, *m, kind, args, result);
  } catch (const Refused& r) {
    return r.hr;
  } catch (const std::bad_alloc&) {
    return static_cast<HResult>(0x8007000E);  // E_OUTOFMEMORY
  }
}

}  // namespace bx
