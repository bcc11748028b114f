// Run-time errors carry their numbers, the way hosts know them.
#pragma once

#include <exception>
#include <string>

namespace bx {

// The fixed underlying type makes a cast from any int well defined, which InvokeOrRaise relies on
// when it passes on a member's own number.
enum class ErrorCode : int {
  InvalidProcedureCall = 5,   // also: key not found in a collection
  Overflow = 6,
  OutOfMemory = 7,
  SubscriptOutOfRange = 9,
  DivisionByZero = 11,
  TypeMismatch = 13,
  ObjectVariableNotSet = 91,
  InvalidUseOfNull = 94,
  InvalidPropertyValue = 380,
  ObjectRequired = 424,
  ObjectDoesntSupport = 438,
  ArgumentNotOptional = 449,
  WrongNumberOfArguments = 450,
  KeyAlreadyAssociated = 457,
  InvalidPicture = 481,
};

const char* DefaultDescription(ErrorCode code);

class RuntimeError : public std::exception {
 public:
  explicit RuntimeError(ErrorCode code, std::string description = {});
  ErrorCode code() const noexcept { return code_; }
  int number() const noexcept { return static_cast<int>(code_); }
  // The pointer leads into this exception object and is valid only while that object lives.
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  ErrorCode code_;
  std::string description_;
};

// Must leave by throwing on every path: callers such as InvokeOrRaise have no return after it.
[[noreturn]] void Raise(ErrorCode code, std::string description = {});

}  // namespace bx
