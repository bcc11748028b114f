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
  for (int step = 0; step < bx::fuzz::RandomHost::kSteps && in.remaining_bytes() > 0; ++step) {
    host.Step();
    host.Check("step " + std::to_string(step));
  }
  return 0;
}
