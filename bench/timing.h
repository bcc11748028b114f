// The timing pattern every implementation's benchmarks share: a fresh list
// made and destroyed outside the timed part, the list sizes, N.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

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

// N adds, each its own call, then the screen once: for a list type made
// from its sorted flag, with Fill(n) and See().
template <class List>
void TimeAppend(benchmark::State& state, bool sorted) {
  const int n = N(state);
  TimeOnFreshList(
      state, [&] { return std::make_unique<List>(sorted); },
      [&](List& list) {
        list.Fill(n);
        list.See();
      });
}

}  // namespace bench
