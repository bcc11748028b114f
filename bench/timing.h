// The timing pattern every implementation's benchmarks share: a fresh list
// made and destroyed outside the timed part, the list sizes, N.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "bench/workload.h"

namespace bench {

// Repetitions of the appends in either program: each is one fresh list
// filled once, and the median of these is what a round reports.
inline constexpr int kAppendRepetitions = 5;

inline int N(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

inline void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : kSizes) b->Arg(n);
}
inline void GrowthSizes(benchmark::internal::Benchmark* b) {
  for (int n : kGrowthSizes) b->Arg(n);
}

// A process holding kResidentRows shown rows, paged through from top to
// bottom: its peak resident memory minus what it held before the rows were
// added. Run in a process of its own, so that nothing else is counted.
template <class List>
long long ResidentGrowth() {
  List list(false);
  list.See();
  ResetPeakResident();
  const long long before = ResidentNow();
  list.Fill(kResidentRows);
  list.See();
  list.PageThrough();
  return ResidentPeak() - before;
}

// A Down key right after a sorted add, then the screen; the add and the
// removal of the row it added are untimed. Per key. The added rows take
// kAddedPlaces places in turn, so the screen moves between that many parts
// of the list. The first two rounds of them are run untimed, as a warm-up:
// they show parts of the list whose memory is touched for the first time
// (page faults that a list pays once, not per key).
inline constexpr int kAddedPlaces = 7;

template <class List>
void TimeDownAfterSortedAdd(benchmark::State& state) {
  const int n = N(state);
  List list(true);
  list.Fill(n - 1);
  list.See();
  int round = 0;
  auto step = [&] {
    list.AddSorted(n - 1 + round++ % kAddedPlaces, n + kAddedPlaces);
    const auto start = std::chrono::steady_clock::now();
    list.Down();
    list.See();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    list.RemoveAdded();
    return took.count();
  };
  for (int i = 0; i < 2 * kAddedPlaces; ++i) step();
  for (auto _ : state) state.SetIterationTime(step());
}

// kWideningRows appends, each row wider than the one before, then the screen.
template <class List>
void TimeWidening(benchmark::State& state) {
  TimeOnFreshList(
      state, [&] { return std::make_unique<List>(false); },
      [&](List& list) {
        for (int i = 0; i < kWideningRows; ++i) list.AddText(WideRowText(i));
        list.FinishAdds();
        list.See();
      });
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

// The main of a list's benchmark program: `--resident` measures the
// resident memory of the paged-through list instead (bench/run.sh runs it in
// a process of its own); anything else goes to Google Benchmark.
template <class List>
int RunListBenchmarks(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--resident") == 0) {
    PrintResident(ResidentGrowth<List>());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
