/*
 * Answers late-bound access to child controls in two steps: a name is looked up in constant tables
 * to give an identifier, and that identifier is then dispatched through switches to the typed
 * child interface. Both steps try the members of the child's own kind first and the ones shared by
 * visible children second, while a timer stops after its own. Tables and switches must agree,
 * since a name without a matching case resolves but cannot be invoked. Inside the switches,
 * failures travel as exceptions, and InvokeChildMember turns them into result codes at the outer
 * edge.
 */
#include "platform/host/child_members.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/runtime/errors.h"
#include "platform/runtime/types.h"

namespace bx {

namespace {

struct MemberName {
  const char16_t* name;
  DispId id;
};

// What every visible child answers, after the members of its own kind.
constexpr MemberName kVisualMembers[] = {
    {u"Name", kMemName},     {u"Enabled", kMemEnabled}, {u"Visible", kMemVisible},
    {u"Left", kMemLeft},     {u"Top", kMemTop},         {u"Width", kMemWidth},
    {u"Height", kMemHeight}, {u"Move", kMemMove},
};

// Each entry here needs a case in InvokePictureBox; without one FindChildMember finds the name,
// yet InvokeChildMember answers DISP_E_MEMBERNOTFOUND.
constexpr MemberName kPictureBoxMembers[] = {
    {u"ScaleWidth", kMemScaleWidth}, {u"ScaleHeight", kMemScaleHeight},
    {u"ScaleMode", kMemScaleMode},   {u"ScaleX", kMemScaleX},
    {u"ScaleY", kMemScaleY},         {u"TextWidth", kMemTextWidth},
    {u"Cls", kMemCls},               {u"ForeColor", kMemForeColor},
    {u"BackColor", kMemBackColor},   {u"AutoRedraw", kMemAutoRedraw},
    {u"hDC", kMemHDC},               {u"SetFocus", kMemSetFocus},
    {u"Font", kMemFont},
};

// Text shares identifier 0 with Value of a scroll bar, so an identifier means something only
// together with the kind of child it was looked up on.
constexpr MemberName kTextBoxMembers[] = {
    {u"Text", kMemDefault},
    {u"SelStart", kMemSelStart},
    {u"SelLength", kMemSelLength},
    {u"SetFocus", kMemSetFocus},
};

constexpr MemberName kScrollBarMembers[] = {
    {u"Value", kMemDefault},           {u"Min", kMemMin}, {u"Max", kMemMax},
    {u"SmallChange", kMemSmallChange}, {u"LargeChange", kMemLargeChange},
};

// A timer is no visible child: it has a name, Enabled and Interval only.
constexpr MemberName kTimerMembers[] = {
    {u"Name", kMemName}, {u"Enabled", kMemEnabled}, {u"Interval", kMemInterval}};

// Thrown inside a member to answer with a particular HRESULT.
struct Failure {
  // Becomes the return value of InvokeChildMember as it stands; `excep` is not filled for it.
  HResult hr;
};

// Let and Set count alike, so an object property such as Font takes either form. Other kinds,
// method calls included, count as a read in Property and ReadOnly.
bool IsPut(std::uint16_t kind) {
  return (kind & (kInvokePropertyPut | kInvokePropertyPutRef)) != 0;
}

void NoArgs(std::span<Variant> args) {
  if (!args.empty()) throw Failure{kDispEBadParamCount};
}

// Both bounds are inclusive. An argument that is present but marked missing still counts here;
// Given tells those apart.
void ArgCount(std::span<Variant> args, size_t least, size_t most) {
  if (args.size() < least || args.size() > most) throw Failure{kDispEBadParamCount};
}

// An optional argument can be absent in two ways: cut off at the end of the list, or skipped in
// the middle and marked missing. The index test comes first so that a short list is not read past
// its end.
bool Given(std::span<Variant> args, size_t i) {
  return i < args.size() && !args[i].is_missing();
}

// The assigned value of a put: exactly one argument, and one that is there.
const Variant& PutValue(std::span<Variant> args) {
  // The count must be checked before args[0] is touched, as the span may be empty.
  if (args.size() != 1) throw Failure{kDispEBadParamCount};
  if (args[0].is_missing()) throw Failure{kDispEParamNotOptional};
  return args[0];
}

// Get or let of a property in one call.
template <class Get, class Let>
bool Property(std::uint16_t kind, std::span<Variant> args, Variant& out, Get get, Let let) {
  // On a put `out` is left as the caller passed it; only a read stores a value there.
  if (IsPut(kind)) {
    let(PutValue(args));
  } else {
    NoArgs(args);
    out = get();
  }
  return true;
}

template <class Get>
bool ReadOnly(std::uint16_t kind, std::span<Variant> args, Variant& out, Get get) {
  // The put is refused before the arguments are counted; otherwise its one value would be answered
  // with DISP_E_BADPARAMCOUNT, as if the member could be assigned with fewer arguments.
  if (IsPut(kind)) throw Failure{kDispEMemberNotFound};
  NoArgs(args);
  out = get();
  return true;
}

HResult Find(std::span<const MemberName> table, BStrView name, DispId& id) {
  for (const MemberName& m : table) {
    if (EqualsNoCase(m.name, name)) {
      id = m.id;
      return S_OK_;
    }
  }
  // A failed search overwrites `id` too, so the caller does not keep a stale identifier.
  id = kDispIdUnknown;
  return kDispEUnknownName;
}

std::span<const MemberName> OwnMembers(ControlKind kind) {
  switch (kind) {
    case ControlKind::PictureBox: return kPictureBoxMembers;
    case ControlKind::TextBox: return kTextBoxMembers;
    case ControlKind::HScrollBar:
    case ControlKind::VScrollBar: return kScrollBarMembers;
    case ControlKind::Timer: return kTimerMembers;
    case ControlKind::CommandButton: break;
  }
  // A command button has no members of its own: the empty table makes Find fail at once, and
  // FindChildMember goes on to the shared one.
  return {};
}

// Returns false only for an identifier that is not handled here, which lets InvokeAny try the
// shared members. Wrong arguments throw instead, so they end the call without that second try.
bool InvokePictureBox(IPictureBox& box, DispId id, std::uint16_t kind, std::span<Variant> args,
                      Variant& out) {
  switch (id) {
    case kMemScaleWidth:
      return ReadOnly(kind, args, out, [&] { return Variant(box.ScaleWidth()); });
    case kMemScaleHeight:
      return ReadOnly(kind, args, out, [&] { return Variant(box.ScaleHeight()); });
    case kMemScaleMode:
      return ReadOnly(kind, args, out, [&] { return Variant(box.ScaleMode()); });
    case kMemScaleX:
    case kMemScaleY: {
      // ScaleX(value [, from = HIMETRIC] [, to = the box's scale mode])
      ArgCount(args, 1, 3);
      // The defaults apply to each argument separately: ScaleX(v, , m) arrives as three arguments
      // with the middle one missing, so it converts from HIMETRIC to m, while ScaleX(v) ends in
      // the box's current scale mode.
      const Integer from = Given(args, 1) ? ToInteger(args[1]) : Integer(kScaleHimetric);
      const Integer to = Given(args, 2) ? ToInteger(args[2]) : box.ScaleMode();
      const Single v = ToSingle(args[0]);
      out = Variant(id == kMemScaleX ? box.ScaleX(v, from, to) : box.ScaleY(v, from, to));
      return true;
    }
    case kMemTextWidth:
      ArgCount(args, 1, 1);
      out = Variant(box.TextWidth(ToText(args[0])));
      return true;
    case kMemCls: NoArgs(args); box.Cls(); return true;
    case kMemSetFocus: NoArgs(args); box.SetFocus(); return true;
    case kMemForeColor:
      return Property(kind, args, out,
                      [&] { return Variant(static_cast<Long>(box.ForeColor())); },
                      [&](const Variant& v) { box.SetForeColor(static_cast<OleColor>(ToLong(v))); });
    case kMemBackColor:
      return ReadOnly(kind, args, out, [&] { return Variant(static_cast<Long>(box.BackColor())); });
    case kMemAutoRedraw:
      return Property(kind, args, out, [&] { return Variant::FromBool(box.AutoRedraw()); },
                      [&](const Variant& v) { box.SetAutoRedraw(IsTrue(ToBool(v))); });
    case kMemHDC:
      return ReadOnly(kind, args, out, [&] { return Variant(static_cast<Long>(box.hDC())); });
    case kMemFont:
      return Property(kind, args, out, [&] { return Variant(ObjectRef(box.Font())); },
                      [&](const Variant& v) {
                        // The cast gives null for an object of another class as well as for no
                        // object, so both raise a type mismatch and SetFont is not handed a null
                        // font.
                        auto font = std::dynamic_pointer_cast<bx::Font>(ToObject(v));
                        if (!font) Raise(ErrorCode::TypeMismatch, box.Name() + ".Font");
                        box.SetFont(std::move(font));
                      });
  }
  return false;
}

bool InvokeTextBox(ITextBox& box, DispId id, std::uint16_t kind, std::span<Variant> args,
                   Variant& out) {
  switch (id) {
    case kMemDefault:
      return Property(kind, args, out, [&] { return Variant(box.Text()); },
                      [&](const Variant& v) { box.SetText(ToText(v)); });
    case kMemSelStart:
      return Property(kind, args, out, [&] { return Variant(box.SelStart()); },
                      [&](const Variant& v) { box.SetSelStart(ToLong(v)); });
    case kMemSelLength:
      return Property(kind, args, out, [&] { return Variant(box.SelLength()); },
                      [&](const Variant& v) { box.SetSelLength(ToLong(v)); });
    case kMemSetFocus: NoArgs(args); box.SetFocus(); return true;
  }
  return false;
}

// Each let converts to Integer before it calls the setter, so a conversion that raises leaves the
// bar unchanged.
bool InvokeScrollBar(IScrollBar& bar, DispId id, std::uint16_t kind, std::span<Variant> args,
                     Variant& out) {
  switch (id) {
    case kMemDefault:
      return Property(kind, args, out, [&] { return Variant(bar.Value()); },
                      [&](const Variant& v) { bar.SetValue(ToInteger(v)); });
    case kMemMin:
      return Property(kind, args, out, [&] { return Variant(bar.Min()); },
                      [&](const Variant& v) { bar.SetMin(ToInteger(v)); });
    case kMemMax:
      return Property(kind, args, out, [&] { return Variant(bar.Max()); },
                      [&](const Variant& v) { bar.SetMax(ToInteger(v)); });
    case kMemSmallChange:
      return Property(kind, args, out, [&] { return Variant(bar.SmallChange()); },
                      [&](const Variant& v) { bar.SetSmallChange(ToInteger(v)); });
    case kMemLargeChange:
      return Property(kind, args, out, [&] { return Variant(bar.LargeChange()); },
                      [&](const Variant& v) { bar.SetLargeChange(ToInteger(v)); });
  }
  return false;
}

// Name and Enabled are answered here under the same identifiers as in InvokeVisual, because
// InvokeAny does not go on to the shared members for a timer.
bool InvokeTimer(ITimer& timer, DispId id, std::uint16_t kind, std::span<Variant> args,
                 Variant& out) {
  switch (id) {
    case kMemName:
      return ReadOnly(kind, args, out, [&] { return Variant(ToBStr(timer.Name())); });
    case kMemEnabled:
      return Property(kind, args, out, [&] { return Variant::FromBool(timer.Enabled()); },
                      [&](const Variant& v) { timer.SetEnabled(IsTrue(ToBool(v))); });
    case kMemInterval:
      return Property(kind, args, out, [&] { return Variant(timer.Interval()); },
                      [&](const Variant& v) { timer.SetInterval(ToLong(v)); });
  }
  return false;
}

// Last in the chain for visible children: false from here becomes DISP_E_MEMBERNOTFOUND.
bool InvokeVisual(IVisualControl& child, DispId id, std::uint16_t kind, std::span<Variant> args,
                  Variant& out) {
  switch (id) {
    case kMemName:
      return ReadOnly(kind, args, out, [&] { return Variant(ToBStr(child.Name())); });
    case kMemEnabled:
      return Property(kind, args, out, [&] { return Variant::FromBool(child.Enabled()); },
                      [&](const Variant& v) { child.SetEnabled(IsTrue(ToBool(v))); });
    case kMemVisible:
      return Property(kind, args, out, [&] { return Variant::FromBool(child.Visible()); },
                      [&](const Variant& v) { child.SetVisible(IsTrue(ToBool(v))); });
    case kMemLeft:
      return Property(kind, args, out, [&] { return Variant(child.Left()); },
                      [&](const Variant& v) { child.SetLeft(ToSingle(v)); });
    case kMemTop:
      return Property(kind, args, out, [&] { return Variant(child.Top()); },
                      [&](const Variant& v) { child.SetTop(ToSingle(v)); });
    case kMemWidth:
      return Property(kind, args, out, [&] { return Variant(child.Width()); },
                      [&](const Variant& v) { child.SetWidth(ToSingle(v)); });
    case kMemHeight:
      return Property(kind, args, out, [&] { return Variant(child.Height()); },
                      [&](const Variant& v) { child.SetHeight(ToSingle(v)); });
    case kMemMove: {
      // Move is a method, so assigning to it is answered like a put to a read-only property.
      if (IsPut(kind)) throw Failure{kDispEMemberNotFound};
      ArgCount(args, 1, 4);
      if (args[0].is_missing()) throw Failure{kDispEParamNotOptional};
      // An empty optional stands for an omitted argument. Move 10, , 200 passes left 10, no top,
      // width 200 and no height.
      auto opt = [&](size_t i) -> std::optional<Single> {
        if (!Given(args, i)) return std::nullopt;
        return ToSingle(args[i]);
      };
      // All arguments are converted before Move is entered, so a bad one leaves the child where it
      // was. C++ does not fix the order of these conversions, so with two bad arguments either may
      // be the one reported.
      child.Move(ToSingle(args[0]), opt(1), opt(2), opt(3));
      return true;
    }
  }
  return false;
}

// The members of the child's own kind, then (for a visible child) the
// members every visible child has.
bool InvokeAny(IControl& child, DispId id, std::uint16_t kind, std::span<Variant> args,
               Variant& out) {
  switch (child.Kind()) {
    case ControlKind::Timer:
      // Returns in both cases instead of breaking out, which keeps identifiers such as kMemLeft
      // from reaching the shared members.
      if (auto* timer = dynamic_cast<ITimer*>(&child)) return InvokeTimer(*timer, id, kind, args, out);
      return false;
    case ControlKind::PictureBox:
      // A failed cast and an identifier the box does not handle end alike: control leaves the
      // switch and the shared members are tried.
      if (auto* box = dynamic_cast<IPictureBox*>(&child);
          box && InvokePictureBox(*box, id, kind, args, out))
        return true;
      break;
    case ControlKind::TextBox:
      if (auto* box = dynamic_cast<ITextBox*>(&child); box && InvokeTextBox(*box, id, kind, args, out))
        return true;
      break;
    case ControlKind::HScrollBar:
    case ControlKind::VScrollBar:
      if (auto* bar = dynamic_cast<IScrollBar*>(&child);
          bar && InvokeScrollBar(*bar, id, kind, args, out))
        return true;
      break;
    case ControlKind::CommandButton: break;
  }
  // A child that gives no visual interface has nothing more to offer, and the call ends as member
  // not found.
  IVisualControl* visual = child.AsVisual();
  return visual && InvokeVisual(*visual, id, kind, args, out);
}

}  // namespace

HResult FindChildMember(const IControl& child, BStrView name, DispId& id) {
  // When this search fails it has already set `id` to unknown, which is what a timer's caller gets
  // on the next line; for other kinds the second search sets it again.
  if (Succeeded(Find(OwnMembers(child.Kind()), name, id))) return S_OK_;
  if (child.Kind() == ControlKind::Timer) return kDispEUnknownName;
  return Find(kVisualMembers, name, id);
}

HResult InvokeChildMember(IControl& child, DispId id, std::uint16_t kind,
                          std::span<Variant> args, Variant* result, ExcepInfo* excep) {
  try {
    // The value is collected locally and moved out only after success, so a failed call leaves
    // `*result` untouched.
    Variant value;
    if (!InvokeAny(child, id, kind, args, value)) return kDispEMemberNotFound;
    // A caller that wants no value may pass null; the member has still run.
    if (result) *result = std::move(value);
    return S_OK_;
  } catch (const Failure& f) {
    return f.hr;
  } catch (const RuntimeError& e) {
    // The error details are optional: with a null `excep` the caller still gets DISP_E_EXCEPTION,
    // without number or text.
    if (excep) {
      excep->number = e.number();
      excep->source = child.Name();
      excep->description = e.what();
    }
    return kDispEException;
  }
}

}  // namespace bx
