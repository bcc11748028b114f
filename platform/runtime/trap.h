// The error trap every procedure of the control arms on entry.
//
//   Trapped([&] { ...body... });
//     The first run-time error abandons the rest of the body silently; what was
//     done before it stays done; nothing reaches the caller.
//
//   ContinueOnError(stmt1, stmt2, ...);
//     Each statement runs under its own trap: an error skips only that
//     statement and execution carries on with the next one.
//
// Only run-time errors (RuntimeError) and allocation failures are taken by the
// trap; anything else is a programming fault and is left to crash loudly.
#pragma once

#include <new>
#include <utility>

#include "platform/runtime/errors.h"

namespace bx {

// Called with every error a trap swallows; tests may install a recorder.
using TrapObserver = void (*)(const RuntimeError&);
void SetTrapObserver(TrapObserver observer);
void NotifyTrapped(const RuntimeError& error) noexcept;

template <class Body>
void Trapped(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (const RuntimeError& e) {
    NotifyTrapped(e);
  } catch (const std::bad_alloc&) {
    NotifyTrapped(RuntimeError(ErrorCode::OutOfMemory));
  }
}

template <class... Statements>
void ContinueOnError(Statements&&... statements) noexcept {
  (Trapped(std::forward<Statements>(statements)), ...);
}

}  // namespace bx
