/*
 * Calls members of automation objects by name: the name becomes an identifier through
 * GetIDsOfNames, the call goes through Invoke, and a failing result code is thrown as a
 * RuntimeError. CallByName and BoundMember both end in InvokeOrRaise, so they raise the same
 * errors. They differ in the look-up: CallByName asks the object each time, while BoundMember
 * keeps the identifier for the object it last used.
 */
#include "platform/runtime/dispatch.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/variant.h"

namespace bx {

const char* HResultName(HResult hr) {
  switch (hr) {
    case 0: return "S_OK";
    case kSFalse: return "S_FALSE";
    case kDispEUnknownName: return "DISP_E_UNKNOWNNAME (unknown name)";
    case kDispEMemberNotFound: return "DISP_E_MEMBERNOTFOUND (member not found)";
    case kDispEBadParamCount: return "DISP_E_BADPARAMCOUNT (bad parameter count)";
    case kDispETypeMismatch: return "DISP_E_TYPEMISMATCH (type mismatch)";
    case kDispEParamNotOptional: return "DISP_E_PARAMNOTOPTIONAL (parameter not optional)";
    case kDispEParamNotFound: return "DISP_E_PARAMNOTFOUND (parameter not found)";
    case kDispEOverflow: return "DISP_E_OVERFLOW (overflow)";
    case kDispEException: return "DISP_E_EXCEPTION (exception)";
    case kDispEBadVarType: return "DISP_E_BADVARTYPE (bad variable type)";
    case kENoInterface: return "E_NOINTERFACE (no such interface)";
    case kEInvalidArg: return "E_INVALIDARG (invalid argument)";
    case kEFail: return "E_FAIL (unspecified failure)";
    case kClassENoAggregation: return "CLASS_E_NOAGGREGATION";
    case kClassEClassNotAvailable: return "CLASS_E_CLASSNOTAVAILABLE (class not available)";
    // The hex literal is unsigned, so a case label of the signed HResult needs the cast; without
    // it the narrowing would not compile.
    case static_cast<HResult>(0x80040201): return "SELFREG_E_CLASS (the class could not be registered)";
    case static_cast<HResult>(0x8007000E): return "E_OUTOFMEMORY (out of memory)";
  }
  return "unknown HRESULT";
}

namespace {

[[noreturn]] void RaiseUnknownMember(BStrView member) {
  Raise(ErrorCode::ObjectDoesntSupport, ToUtf8(member));
}

// Success is judged by the sign of the result, so every negative code ends as error 438 carrying
// the member's name, not just DISP_E_UNKNOWNNAME.
DispId IdOf(IDispatchObject& object, BStrView member) {
  DispId id = kDispIdUnknown;
  if (!Succeeded(object.GetIDsOfNames(member, id))) RaiseUnknownMember(member);
  return id;
}

// Invoke, with a failure raised as its run-time error.
Variant InvokeOrRaise(IDispatchObject& object, DispId id, BStrView member, std::uint16_t kind,
                      std::span<Variant> args) {
  Variant result;
  ExcepInfo excep;
  HResult hr = object.Invoke(id, kind, args, &result, &excep);
  switch (hr) {
    case 0:
    // S_FALSE is a success code too, so its result is handed back like that of S_OK.
    case kSFalse: return result;
    case kDispEException:
      // The member's own number need not be one of the enumerators; an empty description is
      // replaced by the default text for that number.
      Raise(static_cast<ErrorCode>(excep.number), excep.description);
    case kDispETypeMismatch: Raise(ErrorCode::TypeMismatch);
    case kDispEOverflow: Raise(ErrorCode::Overflow);
    case kDispEBadParamCount: Raise(ErrorCode::WrongNumberOfArguments);
    case kDispEParamNotOptional: Raise(ErrorCode::ArgumentNotOptional);
    case kDispEMemberNotFound:
    case kDispEUnknownName: RaiseUnknownMember(member);
    // Codes without a case of their own, kDispEParamNotFound or kEFail for example, become error 5
    // with the code's name as the text.
    default: Raise(ErrorCode::InvalidProcedureCall, HResultName(hr));
  }
}

}  // namespace

Variant CallByName(IDispatchObject& object, BStrView member, std::uint16_t kind,
                   std::span<Variant> args) {
  return InvokeOrRaise(object, IdOf(object, member), member, kind, args);
}

Variant GetByName(IDispatchObject& object, BStrView member) {
  return CallByName(object, member, kInvokePropertyGet, {});
}

void LetByName(IDispatchObject& object, BStrView member, Variant value) {
  // A property put takes its value as the last argument; with no index arguments it is the only
  // one.
  Variant args[1] = {std::move(value)};
  CallByName(object, member, kInvokePropertyPut, args);
}

// Remembers one object at a time, so a caller alternating between two objects pays for a look-up
// on each switch.
DispId BoundMember::IdOn(IDispatchObject& object) {
  if (boundTo_ != &object) {
    // Unbound until the look-up succeeds: a failed one is tried again.
    boundTo_ = nullptr;
    id_ = IdOf(object, name_);
    boundTo_ = &object;
  }
  return id_;
}

Variant BoundMember::Call(IDispatchObject& object, std::uint16_t kind, std::span<Variant> args) {
  return InvokeOrRaise(object, IdOn(object), name_, kind, args);
}

void BoundMember::Let(IDispatchObject& object, Variant value) {
  Variant args[1] = {std::move(value)};
  Call(object, kInvokePropertyPut, args);
}

}  // namespace bx
