// The literal model: the list built step by step as its behaviour is
// described, with the costs that description implies and nothing saved:
// the row array reallocated to exactly the new size on every Add and
// Delete, an exchange sort of neighbouring rows (each exchange copying
// three whole records) after every sorted Add and text change, every row
// repainted on every full repaint (visible or not), a single-row repaint
// that walks every row to find its rectangle, every row measured on every
// Delete and label-edit commit, and a canvas image reallocated and copied
// whenever the canvas changes size. It paints with the same drawing
// services and the same transparent picture painter as the control, in its
// literal form (the four raster operations for every picture).
//
// It exists only to show the factor the control's design gains; it is not
// part of the product. The workloads and their names match
// bench/control_bench.cpp.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "bench/workload.h"
#include "platform/runtime/text_order.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/soft/soft_gdi.h"
#include "platform/host/font.h"
#include "platform/soft/picture_objects.h"
#include "render/paint_effects.h"

namespace {

using bx::BStr;
using Clock = std::chrono::steady_clock;
namespace gdi = bx::gdi;

struct Row {
  short Number = 0;
  BStr Text, ImageKey;
  short Selected = 0;
  BStr Tag, SubTag;
};

constexpr int kH = bench::kRowHeight;
constexpr int kBar = 17;

class LiteralList {
 public:
  explicit LiteralList(bool sorted) : sorted_(sorted) {
    gdi::ResetSystemMetrics();
    gdi::ResetSysColors();
    dc_ = gdi::CreateCompatibleDC(0);
    font_ = gdi::CreateFontFromDesc(bx::Font(u"MS Sans Serif", 8.25));
    old_font_ = gdi::SelectObject(dc_, font_);
    gdi::SetBkMode(dc_, gdi::TRANSPARENT);
    icon_ = bx::soft::MakeBitmapPicture(16, 16, bench::IconPixels());
    SizeCanvas();
  }
  ~LiteralList() {
    gdi::SelectObject(dc_, old_bitmap_);
    gdi::SelectObject(dc_, old_font_);
    if (bitmap_) gdi::DeleteObject(bitmap_);
    gdi::DeleteObject(font_);
    gdi::DeleteDC(dc_);
  }

  void Show() {
    shown_ = true;
    DrawAll();
  }

  // Setting up a list for the workloads that start from N rows: the rows
  // are loaded at once (how they got there is not what is measured), then
  // shown and the first row selected.
  void Load(int n, bool show = true) {
    rows_.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      Row r;
      r.Number = static_cast<short>(i);
      r.Text = bx::ToBStr(bench::RowText(i, n));
      r.ImageKey = u"icon";
      widest_ = std::max(widest_, Measure(r.Text) + 1);
      rows_.push_back(std::move(r));
    }
    if (sorted_) ExchangeSortFast();
    SizeCanvas();
    if (!show) return;
    Show();
    Select(0);
  }

  void Add(const BStr& text) {
    const size_t n = rows_.size();
    std::vector<Row> grown(n + 1);
    for (size_t i = 0; i < n; ++i) grown[i] = rows_[i];
    grown[n].Number = static_cast<short>(n);
    grown[n].Text = text;
    grown[n].ImageKey = u"icon";
    rows_.swap(grown);
    widest_ = std::max(widest_, Measure(rows_[n].Text) + 1);
    SizeCanvas();
    if (shown_) Select(static_cast<int>(n));
    if (sorted_) {
      ExchangeSort();
      if (shown_) {
        DrawAll();
        EnsureVisible();
      }
    }
  }

  void Delete(int index) {
    const int last = static_cast<int>(rows_.size()) - 1;
    std::vector<Row> shrunk(static_cast<size_t>(last));
    for (int i = 0, j = 0; i <= last; ++i)
      if (i != index) shrunk[static_cast<size_t>(j++)] = rows_[static_cast<size_t>(i)];
    rows_.swap(shrunk);
    if (current_ > last - 1) current_ = last - 1;
    if (current_ >= 0) rows_[static_cast<size_t>(current_)].Selected = -1;
    widest_ = 0;
    for (const Row& r : rows_) widest_ = std::max(widest_, Measure(r.Text));
    SizeCanvas();
    DrawAll();
  }

  void CommitText(int index, const BStr& text) {
    rows_[static_cast<size_t>(index)].Text = text;
    ExchangeSort();
    DrawAll();
    EnsureVisible();
    widest_ = 0;
    for (const Row& r : rows_) widest_ = std::max(widest_, Measure(r.Text) + 1);
    SizeCanvas();
  }

  void Step(int delta) {
    const int count = static_cast<int>(rows_.size());
    Select(std::clamp(current_ + delta, 0, count - 1));
  }
  int current() const { return current_; }
  int PageSize() const { return bench::kClientHeight / kH - 1; }
  void ScrollTo(int offset) { offset_ = std::clamp(offset, 0, MaxOffset()); }
  int MaxOffset() const { return std::max(0, canvas_h_ - bench::kClientHeight); }

  // What the user sees: the window onto the canvas.
  std::vector<std::uint32_t> See() {
    std::vector<std::uint32_t> screen(static_cast<size_t>(bench::kClientWidth) *
                                      bench::kClientHeight);
    const gdi::PixelView v = gdi::LockBitmap(bitmap_);
    for (int y = 0; y < bench::kClientHeight && y + offset_ < v.height; ++y)
      std::copy_n(v.pixels + static_cast<size_t>(y + offset_) * v.stride_pixels,
                  std::min(v.width, bench::kClientWidth),
                  screen.data() + static_cast<size_t>(y) * bench::kClientWidth);
    return screen;
  }

  const std::vector<Row>& rows() const { return rows_; }

 private:
  int Measure(const BStr& text) {
    gdi::SIZE s;
    gdi::GetTextExtentPoint32W(dc_, text.data(), static_cast<int>(text.size()), &s);
    return s.cx + 2 + kH;
  }

  // The canvas as tall as the rows (at most 32767 pixels), reallocated and
  // copied whenever its size changes.
  void SizeCanvas() {
    const long long rows_h = static_cast<long long>(rows_.size()) * kH;
    const int h = static_cast<int>(std::min<long long>(std::max<long long>(rows_h, bench::kClientHeight), 32760));
    const int w = std::max(rows_h > bench::kClientHeight ? bench::kClientWidth - kBar : bench::kClientWidth, widest_);
    if (bitmap_ && w == canvas_w_ && h == canvas_h_) return;
    gdi::HBITMAP made = gdi::CreateBitmapFromPixels(w, h, nullptr);
    gdi::PixelView to = gdi::LockBitmap(made);
    std::fill(to.pixels, to.pixels + static_cast<size_t>(w) * h, gdi::GetSysColor(gdi::COLOR_WINDOW));
    if (bitmap_) {
      const gdi::PixelView from = gdi::LockBitmap(bitmap_);
      for (int y = 0; y < std::min(h, from.height); ++y)
        std::copy_n(from.pixels + static_cast<size_t>(y) * from.stride_pixels,
                    std::min(w, from.width), to.pixels + static_cast<size_t>(y) * w);
      gdi::SelectObject(dc_, made);
      gdi::DeleteObject(bitmap_);
    } else {
      old_bitmap_ = gdi::SelectObject(dc_, made);
    }
    bitmap_ = made;
    canvas_w_ = w;
    canvas_h_ = h;
  }

  void Select(int index) {
    if (current_ >= 0 && current_ < static_cast<int>(rows_.size())) {
      rows_[static_cast<size_t>(current_)].Selected = 0;
      DrawItems(current_);
    }
    current_ = index;
    rows_[static_cast<size_t>(current_)].Selected = -1;
    DrawItems(current_);
    EnsureVisible();
  }

  void EnsureVisible() {
    const long long top = static_cast<long long>(current_) * kH;
    if (top + kH > 32767) return;
    if (top < offset_) ScrollTo(static_cast<int>(top));
    else if (top + kH > offset_ + bench::kClientHeight) ScrollTo(static_cast<int>(top + kH - bench::kClientHeight));
  }

  void ExchangeSort() {
    const int last = static_cast<int>(rows_.size()) - 1;
    for (int i = 0; i < last; ++i)
      for (int j = last; j > i; --j)
        if (bx::CompareTexts(rows_[static_cast<size_t>(j)].Text, rows_[static_cast<size_t>(j - 1)].Text) < 0) {
          Row temp = rows_[static_cast<size_t>(j)];
          rows_[static_cast<size_t>(j)] = rows_[static_cast<size_t>(j - 1)];
          rows_[static_cast<size_t>(j - 1)] = temp;
          if (current_ == j) current_ = j - 1;
          else if (current_ == j - 1) current_ = j;
        }
  }

  void ExchangeSortFast() {
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
      return bx::CompareTexts(a.Text, b.Text) < 0;
    });
  }

  void DrawAll() { DrawItems(-1); }

  // Walks every row, painting the requested one (or all), then clears the
  // area below the rows.
  void DrawItems(int index) {
    if (!shown_) return;
    long long top = 0;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i, top += kH) {
      if (index != -1 && index != i) continue;
      const Row& r = rows_[static_cast<size_t>(i)];
      // A row past the 32767-pixel image is painted all the same, clipped
      // away; its picture's position no longer fits 16 bits.
      if (top + 1 > 32767) {
        FillBox(kH + 1, static_cast<int>(std::min<long long>(top, 0x7FFFFFFF)), canvas_w_,
                static_cast<int>(std::min<long long>(top + kH, 0x7FFFFFFF)),
                gdi::GetSysColor(gdi::COLOR_WINDOW));
        gdi::RECT tr{kH + 2, static_cast<std::int32_t>(top), canvas_w_, static_cast<std::int32_t>(top + kH)};
        const std::string ansi = gdi::WideCharToAnsi(r.Text);
        gdi::DrawTextA(dc_, ansi.c_str(), -1, &tr,
                       gdi::DT_NOPREFIX | gdi::DT_WORDBREAK | gdi::DT_SINGLELINE | gdi::DT_VCENTER);
        continue;
      }
      const bool sel = r.Selected != 0;
      FillBox(kH + 1, static_cast<int>(top), canvas_w_, static_cast<int>(top + kH),
              gdi::GetSysColor(sel ? gdi::COLOR_HIGHLIGHT : gdi::COLOR_WINDOW));
      FillBox(1, static_cast<int>(top), kH + 1, static_cast<int>(top + kH), gdi::GetSysColor(gdi::COLOR_WINDOW));
      painter_.PaintTransparentStdPic(dc_, 2, static_cast<bx::Long>(top + 1), 16, 16, icon_, 0, 0,
                                      0xFF00FF, 0);
      gdi::SetTextColor(dc_, gdi::GetSysColor(sel ? gdi::COLOR_HIGHLIGHTTEXT : gdi::COLOR_WINDOWTEXT));
      gdi::RECT tr{kH + 2, static_cast<std::int32_t>(top), canvas_w_, static_cast<std::int32_t>(top + kH)};
      const std::string ansi = gdi::WideCharToAnsi(r.Text);
      gdi::DrawTextA(dc_, ansi.c_str(), -1, &tr,
                     gdi::DT_NOPREFIX | gdi::DT_WORDBREAK | gdi::DT_SINGLELINE | gdi::DT_VCENTER);
    }
    if (top < canvas_h_) FillBox(0, static_cast<int>(top), canvas_w_, canvas_h_, gdi::GetSysColor(gdi::COLOR_WINDOW));
  }

  void FillBox(int l, int t, int r, int b, gdi::COLORREF c) {
    gdi::RECT rect{l, t, r, b};
    gdi::HBRUSH brush = gdi::CreateSolidBrush(c);
    gdi::FillRect(dc_, &rect, brush);
    gdi::DeleteObject(brush);
  }

  bool sorted_;
  bool shown_ = false;
  std::vector<Row> rows_;
  int current_ = -1, widest_ = 0, offset_ = 0;
  gdi::HDC dc_ = 0;
  gdi::HFONT font_ = 0;
  gdi::HGDIOBJ old_font_ = 0, old_bitmap_ = 0;
  gdi::HBITMAP bitmap_ = 0;
  int canvas_w_ = 0, canvas_h_ = 0;
  bx::PictureRef icon_;
  // The picture painted with the four raster operations, as described.
  bx::PaintEffects painter_{bx::PaintEffects::Copy::Literal};
};

using bench::N;
using bench::Sizes;
using bench::TimeOnFreshList;
BStr Text(int i, int n) { return bx::ToBStr(bench::RowText(i, n)); }

void Append(benchmark::State& state, bool sorted) {
  const int n = N(state);
  TimeOnFreshList(
      state,
      [&] {
        auto list = std::make_unique<LiteralList>(sorted);
        list->Show();
        return list;
      },
      [&](LiteralList& list) {
        for (int i = 0; i < n; ++i) list.Add(Text(i, n));
        benchmark::DoNotOptimize(list.See());
      });
}
void BM_AppendUnsorted(benchmark::State& s) { Append(s, false); }
void BM_AppendSorted(benchmark::State& s) { Append(s, true); }

void BM_Show(benchmark::State& state) {
  const int n = N(state);
  TimeOnFreshList(
      state,
      [&] {
        auto list = std::make_unique<LiteralList>(false);
        list->Load(n, false);
        return list;
      },
      [](LiteralList& list) {
        list.Show();
        benchmark::DoNotOptimize(list.See());
      });
}

void KeyWalk(benchmark::State& state, bool page) {
  const int n = N(state);
  LiteralList list(false);
  list.Load(n);
  for (auto _ : state) {
    list.Step(-n);
    long keys = 0;
    const auto start = Clock::now();
    while (list.current() < n - 1) {
      list.Step(page ? list.PageSize() : 1);
      benchmark::DoNotOptimize(list.See());
      ++keys;
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count() / static_cast<double>(keys));
  }
}
void BM_Down(benchmark::State& s) { KeyWalk(s, false); }
void BM_PageDown(benchmark::State& s) { KeyWalk(s, true); }

void BM_ScrollDrag(benchmark::State& state) {
  const int n = N(state);
  LiteralList list(false);
  list.Load(n);
  const int track = bench::kClientHeight - 3 * kBar;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int step = 0; step <= track; ++step) {
      list.ScrollTo(static_cast<int>(static_cast<long long>(list.MaxOffset()) * step / track));
      benchmark::DoNotOptimize(list.See());
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count() / (track + 1));
  }
}

void BM_DeleteMiddle(benchmark::State& state) {
  const int n = N(state);
  LiteralList list(false);
  list.Load(n);
  for (auto _ : state) {
    list.Delete(n / 2);
    benchmark::DoNotOptimize(list.See());
    state.PauseTiming();
    list.Add(Text(n / 2, n));
    state.ResumeTiming();
  }
}

void BM_LabelEditCommit(benchmark::State& state) {
  const int n = N(state);
  LiteralList list(true);
  list.Load(n);
  int round = 0;
  for (auto _ : state) {
    list.CommitText(n / 2, bx::ToBStr("x" + std::to_string(round++ % 10)));
    benchmark::DoNotOptimize(list.See());
  }
}

void BM_MemoryPerRow(benchmark::State& state) {
  const int n = N(state);
  double perRow = 0;
  for (auto _ : state) {
    LiteralList list(false);
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < n; ++i) list.Add(Text(i, n));
    const size_t after = mallinfo2().uordblks;
    size_t strings = 0;
    for (const Row& row : list.rows())
      for (const BStr* s : {&row.Text, &row.ImageKey, &row.Tag, &row.SubTag})
        if (s->capacity() > BStr().capacity())
          strings += malloc_usable_size(const_cast<char16_t*>(s->data())) + 8;
    perRow = static_cast<double>(after - before - strings) / n;
  }
  state.counters["bytes_per_row"] = perRow;
}

// The sorted appends of the literal model grow with the cube of the list
// size: 1820 rows take most of a minute, 32767 would take days, so they
// stop at 1820.
void SmallSizes(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(1820); }

}  // namespace

BENCHMARK(BM_AppendUnsorted)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_AppendSorted)->Apply(SmallSizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_Show)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Down)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1)->Repetitions(1);
BENCHMARK(BM_PageDown)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ScrollDrag)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_DeleteMiddle)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(1);
BENCHMARK(BM_LabelEditCommit)->Apply(SmallSizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_MemoryPerRow)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
