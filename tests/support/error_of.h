// Shared helpers for the test programs. This folder holds headers only, so it
// does not become a test program of its own.
#pragma once

#include <functional>

#include "platform/runtime/errors.h"

namespace bx::testing_support {

// Runs f and answers the number of the runtime error it raised, or 0 when it
// returned normally. Any other exception passes through to the test.
inline int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace bx::testing_support
