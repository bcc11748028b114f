// The control in the software container, driven as a host and a user drive
// it, each step followed by what the user then sees.
//
// What the user sees. A host's calls run one after another on the window's
// thread, and the screen is drawn when the thread returns to its message
// loop. So the bulk workloads (N appends, Show with N rows) run their calls
// one by one and compose the client area once at the end, as a message loop
// would; each user step (a key, a press on the scroll bar, a drag step, a
// Delete, a label-edit commit) is followed by a composition of the client
// area, since the user looks after every one of them. "Append .../seen"
// also reads back, after every single add, the canvas pixel inside the new
// current row, which forces whatever the canvas has put off for that row.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "bench/control_list.h"
#include "bench/timing.h"
#include "bench/workload.h"

namespace {

using bx::BStr;
using bx::Integer;
using bx::ToBStr;
using Clock = std::chrono::steady_clock;

constexpr Integer kDown = 40, kPageDown = 34, kHome = 36, kReturn = 13;

struct List : bench::ControlList {
  using ControlList::ControlList;

  // Every row has the picture, or (mixed) every second one added has none.
  bool mixed = false;
  void Add(int i, int n) { lv->Add(ToBStr(bench::RowText(i, n)), mixed && i % 2 ? u"" : u"icon"); }
  void Fill(int n) {
    for (int i = 0; i < n; ++i) Add(i, n);
  }
  void See() { benchmark::DoNotOptimize(host.Compose()); }
  void Key(Integer key) { host.Key(key, 0); }

  // An add to a sorted list makes its row current; the step after it.
  Integer added = -1;
  void AddSorted(int i, int n) {
    Add(i, n);
    added = lv->ItemIndex();
  }
  void RemoveAdded() { lv->Delete(added); }
  void Down() { Key(kDown); }
  void AddText(const std::string& text) { lv->Add(ToBStr(text), u"icon"); }
  void FinishAdds() {}
  // Home, then PageDown with the screen after each until the last row.
  void PageThrough() {
    Key(kHome);
    See();
    for (Integer before = -2; lv->ItemIndex() != before;) {
      before = lv->ItemIndex();
      Key(kPageDown);
      See();
    }
  }
};

using bench::N;
using bench::Sizes;
using bench::TimeOnFreshList;

void BM_AppendUnsorted(benchmark::State& state) { bench::TimeAppend<List>(state, false); }
void BM_AppendSorted(benchmark::State& state) { bench::TimeAppend<List>(state, true); }

// The same with rows with and without pictures mixed (the control only): a
// row without a picture keeps what its cell showed, so handing repaints on
// also keeps the cells painted on the way.
void BM_AppendSortedMixed(benchmark::State& state) {
  const int n = N(state);
  bench::TimeOnFreshList(
      state,
      [&] {
        auto list = std::make_unique<List>(true);
        list->mixed = true;
        return list;
      },
      [&](List& list) {
        list.Fill(n);
        list.See();
      });
}

// N adds with a read of the new current row's pixel after each one (the
// canvas has rows only as far as 32767 pixels go).
void AppendSeen(benchmark::State& state, bool sorted) {
  const int n = N(state);
  TimeOnFreshList(
      state, [&] { return std::make_unique<List>(sorted); },
      [&](List& list) {
        for (int i = 0; i < n; ++i) {
          list.Add(i, n);
          const int y = list.lv->ItemIndex() * bench::kRowHeight + bench::kRowHeight / 2;
          if (y < 32767)
            benchmark::DoNotOptimize(list.host.CanvasPixel(bench::kRowHeight + 5, y));
        }
        list.See();
      });
}
void BM_AppendUnsortedSeen(benchmark::State& state) { AppendSeen(state, false); }
void BM_AppendSortedSeen(benchmark::State& state) { AppendSeen(state, true); }

void BM_Show(benchmark::State& state) {
  const int n = N(state);
  TimeOnFreshList(
      state,
      [&] {
        auto list = std::make_unique<List>(false, false);
        list->Fill(n);
        return list;
      },
      [](List& list) {
        list.Show();
        list.See();
      });
}

// One key, then the screen; the figure is per key, over a walk through the
// whole list from its first row.
void KeyWalk(benchmark::State& state, Integer key, bool again = false) {
  const int n = N(state);
  List list(false);
  list.Fill(n);
  if (again) {
    // A first walk brings every page up to date; the one measured finds
    // them painted, as a user paging through the list a second time does.
    list.Key(kHome);
    for (Integer before = -2; list.lv->ItemIndex() < n - 1 && list.lv->ItemIndex() != before;) {
      before = list.lv->ItemIndex();
      list.Key(key);
      list.See();
    }
  }
  for (auto _ : state) {
    list.Key(kHome);
    list.See();
    long keys = 0;
    const auto start = Clock::now();
    // At 32767 rows a page step from the last page overflows the 16-bit
    // index and the key changes nothing: the walk ends there.
    for (Integer before = -2; list.lv->ItemIndex() < n - 1 && list.lv->ItemIndex() != before;) {
      before = list.lv->ItemIndex();
      list.Key(key);
      list.See();
      ++keys;
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count() / static_cast<double>(keys));
  }
}
void BM_Down(benchmark::State& state) { KeyWalk(state, kDown); }
void BM_PageDown(benchmark::State& state) { KeyWalk(state, kPageDown); }
void BM_PageDownAgain(benchmark::State& state) { KeyWalk(state, kPageDown, true); }

// The vertical bar's thumb taken at the top and dragged one pixel at a time
// to the bottom, the screen after each step, then let go; per step.
void BM_ScrollDrag(benchmark::State& state) {
  const int n = N(state);
  List list(false);
  list.Fill(n);
  const bx::soft::ChildState bar = list.host.State("VScroll1");
  const double x = bar.left + bar.width / 2;
  const double thumbTop = bar.top + bar.width;  // below the upper arrow
  const double bottom = bar.top + bar.height - bar.width;
  for (auto _ : state) {
    list.Key(kHome);
    list.See();
    long steps = 0;
    const auto start = Clock::now();
    list.host.Mouse(bx::soft::MouseKind::Down, bx::kLeftButton, 0, x, thumbTop + 2);
    list.See();
    for (double y = thumbTop + 3; y <= bottom; y += 1) {
      list.host.Mouse(bx::soft::MouseKind::Move, bx::kLeftButton, 0, x, y);
      list.See();
      ++steps;
    }
    list.host.Mouse(bx::soft::MouseKind::Up, bx::kLeftButton, 0, x, bottom);
    list.See();
    steps += 2;
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count() / static_cast<double>(steps));
  }
}

// A press on the lower arrow of the vertical bar: one scroll step.
void BM_ScrollArrow(benchmark::State& state) {
  const int n = N(state);
  List list(false);
  list.Fill(n);
  list.Key(kHome);
  const bx::soft::ChildState bar = list.host.State("VScroll1");
  const double x = bar.left + bar.width / 2, y = bar.top + bar.height - bar.width / 2;
  int clicks = 0;
  for (auto _ : state) {
    if (++clicks > 500) {
      state.PauseTiming();
      list.Key(kHome);
      clicks = 0;
      state.ResumeTiming();
    }
    list.host.Click(x, y);
    list.See();
  }
}

// A click on a row's text in view, the screen after it.
void BM_ClickRow(benchmark::State& state) {
  const int n = N(state);
  List list(false);
  list.Fill(n);
  list.Key(kHome);
  int row = 0;
  for (auto _ : state) {
    row = (row + 1) % 20;
    list.host.Click(100, row * bench::kRowHeight + 5);
    list.See();
  }
}

// Delete of the middle row, the screen after it (a row is put back at the
// end between the measurements, so the list keeps its size).
void BM_DeleteMiddle(benchmark::State& state) {
  const int n = N(state);
  List list(false);
  list.Fill(n);
  for (auto _ : state) {
    list.lv->Delete(static_cast<Integer>(n / 2));
    list.See();
    state.PauseTiming();
    list.Add(n / 2, n);
    state.ResumeTiming();
  }
}

// A label edit of the middle row of a sorted list committed with Enter,
// the screen after it.
void BM_LabelEditCommit(benchmark::State& state) {
  const int n = N(state);
  // Filled unsorted and then sorted once: N sorted adds would take far
  // longer than the commit that is measured.
  List list(false);
  list.Fill(n);
  list.lv->LetSorted(bx::kTrue);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The editor opens only on a row whose bottom fits the 16-bit canvas.
    Integer middle = static_cast<Integer>(std::min(n / 2, 1800));
    list.lv->LetSelected(middle, bx::kTrue);
    list.lv->StartLabelEdit();
    list.host.Type(ToBStr("x" + std::to_string(round++ % 10)));
    state.ResumeTiming();
    list.host.Key(kReturn, 0);
    list.See();
  }
}

// Heap bytes per row beyond the rows' own strings (the character buffers of
// the four texts, where they do not fit inside the string object) and the
// canvas image (a fixed cost: at most 200 x 32767 pixels whatever the rows).
// bytes_per_row is for a hidden list (the row store alone); the shown list
// also keeps the recorded paints of rows no one has looked at yet.
double MemoryPerRow(int n, bool show) {
  List list(false, show);
  auto heap = [] {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
  };
  auto canvas = [&] {
    auto* box = list.host.FindControl("Picture1");
    auto* picture = dynamic_cast<bx::IPictureBox*>(box);
    return static_cast<double>(
        bx::gdi::BitmapStorageBytes(bx::gdi::GetCurrentObject(picture->hDC(), bx::gdi::OBJ_BITMAP)));
  };
  malloc_trim(0);
  const double before = heap(), image_before = canvas();
  list.Fill(n);
  const double after = heap(), image_after = canvas();
  double strings = 0;
  for (const bx::ItemRecord& row : list.lv->rows()) {
    for (const BStr* s : {&row.Text, &row.ImageKey, &row.Tag, &row.SubTag}) {
      if (s->capacity() > BStr().capacity())
        strings += static_cast<double>(malloc_usable_size(const_cast<char16_t*>(s->data())) + 8);
    }
  }
  return (after - before - (image_after - image_before) - strings) / n;
}

void BM_MemoryPerRow(benchmark::State& state) {
  const int n = N(state);
  double hidden = 0, shown = 0;
  // Once before measuring, so that caches made on first use (glyphs, the
  // collation) are not counted as the rows'.
  MemoryPerRow(n, true);
  for (auto _ : state) {
    hidden = MemoryPerRow(n, false);
    shown = MemoryPerRow(n, true);
  }
  state.counters["bytes_per_row"] = hidden;
  // The same without the four string objects themselves (each row's Text,
  // ImageKey, Tag and SubTag), counting them as the row's own strings too.
  state.counters["bytes_per_row_beyond_string_objects"] =
      hidden - 4.0 * static_cast<double>(sizeof(BStr));
  state.counters["bytes_per_row_shown"] = shown;
}

// The floor: filling the bytes of a 200 x 32767 canvas once.
void BM_Floor(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(bench::kClientWidth) * 32767 * 4;
  auto buffer = std::make_unique<unsigned char[]>(bytes);
  std::memset(buffer.get(), 1, bytes);  // touched once, so the timed fills find it mapped
  int value = 0;
  for (auto _ : state) {
    std::memset(buffer.get(), ++value & 0xFF, bytes);
    benchmark::ClobberMemory();
  }
}

void BM_DownAfterSortedAdd(benchmark::State& state) { bench::TimeDownAfterSortedAdd<List>(state); }
void BM_AppendWidening(benchmark::State& state) { bench::TimeWidening<List>(state); }

// The composition alone, for reading the per-step figures.
void BM_Compose(benchmark::State& state) {
  List list(false);
  list.Fill(N(state));
  for (auto _ : state) list.See();
}

}  // namespace

#define BX_BULK(fn) \
  BENCHMARK(fn)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
#define BX_STEP(fn)                                                                     \
  BENCHMARK(fn)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1) \
      ->Repetitions(3)
#define BX_EACH(fn) \
  BENCHMARK(fn)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Repetitions(3)

BENCHMARK(BM_AppendUnsorted)->Apply(bench::GrowthSizes)->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(bench::kAppendRepetitions);
BENCHMARK(BM_AppendSorted)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(bench::kAppendRepetitions);
BENCHMARK(BM_AppendSortedMixed)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(3);
BX_BULK(BM_AppendUnsortedSeen);
// Reading the canvas after every sorted add makes each add's repaint run.
BENCHMARK(BM_AppendSortedSeen)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_Show)->Apply(bench::GrowthSizes)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_DownAfterSortedAdd)->Apply(bench::GrowthSizes)->Unit(benchmark::kMicrosecond)
    ->UseManualTime()->Iterations(50)->Repetitions(3);
// Each add widens the canvas: one run.
BENCHMARK(BM_AppendWidening)->Arg(bench::kWideningRows)->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(1);
BX_STEP(BM_Down);
BX_STEP(BM_PageDown);
BX_STEP(BM_PageDownAgain);
BX_STEP(BM_ScrollDrag);
BX_EACH(BM_ScrollArrow);
BX_EACH(BM_ClickRow);
BX_EACH(BM_DeleteMiddle);
BENCHMARK(BM_LabelEditCommit)->Apply(bench::GrowthSizes)->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2)->Repetitions(3);
BENCHMARK(BM_MemoryPerRow)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(5);
BENCHMARK(BM_Compose)->Arg(32767)->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Repetitions(3);

int main(int argc, char** argv) { return bench::RunListBenchmarks<List>(argc, argv); }
