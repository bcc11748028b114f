/*
 * Pairs each run-time error number with its text and throws it as a RuntimeError. Raise is the way
 * in: it builds the exception, whose constructor falls back on DefaultDescription when the caller
 * gave no text.
 */
#include "platform/runtime/errors.h"

namespace bx {

const char* DefaultDescription(ErrorCode code) {
  switch (code) {
    case ErrorCode::InvalidProcedureCall: return "Invalid procedure call or argument";
    case ErrorCode::Overflow: return "Overflow";
    case ErrorCode::OutOfMemory: return "Out of memory";
    case ErrorCode::SubscriptOutOfRange: return "Subscript out of range";
    case ErrorCode::DivisionByZero: return "Division by zero";
    case ErrorCode::TypeMismatch: return "Type mismatch";
    case ErrorCode::ObjectVariableNotSet: return "Object variable not set";
    case ErrorCode::InvalidUseOfNull: return "Invalid use of Null";
    case ErrorCode::InvalidPropertyValue: return "Invalid property value";
    case ErrorCode::ObjectRequired: return "Object required";
    case ErrorCode::ObjectDoesntSupport: return "Object doesn't support this property or method";
    case ErrorCode::ArgumentNotOptional: return "Argument not optional";
    case ErrorCode::WrongNumberOfArguments:
      return "Wrong number of arguments or invalid property assignment";
    case ErrorCode::KeyAlreadyAssociated:
      return "This key is already associated with an element of this collection";
    case ErrorCode::InvalidPicture: return "Invalid picture";
  }
  // Reached for numbers that have no enumerator, such as 1000 passed on from a member's own
  // exception. A new enumerator without a case above would get this text too.
  return "Application-defined or object-defined error";
}

// An empty description counts as none given, so what() then returns the default text.
RuntimeError::RuntimeError(ErrorCode code, std::string description)
    : code_(code), description_(description.empty() ? DefaultDescription(code) : description) {}

void Raise(ErrorCode code, std::string description) {
  throw RuntimeError(code, std::move(description));
}

}  // namespace bx
