/*
 * Keeps one process-wide observer for trapped errors; while it is null, they go unreported.
 */
#include "platform/runtime/trap.h"

#include <atomic>

namespace bx {
namespace {
std::atomic<TrapObserver> g_observer{nullptr};
}

void SetTrapObserver(TrapObserver observer) { g_observer.store(observer); }

void NotifyTrapped(const RuntimeError& error) noexcept {
  // Loaded once, so a concurrent reset to null cannot fall between the test and the call.
  if (TrapObserver o = g_observer.load()) o(error);
}

}  // namespace bx
