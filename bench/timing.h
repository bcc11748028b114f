// The timing pattern every implementation's benchmarks share: a fresh list
// made and destroyed outside the timed part, the list sizes, N.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/workload.h"

namespace bench {

inline int N(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

inline void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : kSizes) b->Arg(n);
}

// Times `body(list)` on a list that `make()` builds untimed for each
// iteration; the list is destroyed untimed too.
template <class Make, class Body>
void TimeOnFreshList(benchmark::State& state, Make make, Body body) {
  for (auto _ : state) {
    state.PauseTiming();
    auto list = make();
    state.ResumeTiming();
    body(*list);
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
}

}  // namespace bench
