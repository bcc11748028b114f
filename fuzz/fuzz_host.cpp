// The control under a random host: sequences of automation calls, keys,
// mouse presses, double-clicks, the wheel, focus changes, resizes, timer
// ticks, showing and hiding and property-bag round trips, with event
// handlers that call back into the control. The invariants of RandomHost
// are checked after every step and at Terminate.
#include <cstddef>
#include <cstdint>

#include "fuzz/random_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  bx::fuzz::RandomHost host(in);
  // Each step here is a user's or host's action, dearer than a call: fewer
  // of them than the dispatch target makes.
  constexpr int kSteps = bx::fuzz::RandomHost::kSteps * 2 / 3;
  for (int step = 0; step < kSteps && in.remaining_bytes() > 0; ++step) {
    host.Step();
    host.Check("step " + std::to_string(step));
  }
  return 0;
}
