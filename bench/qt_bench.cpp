// The peer: Qt's QListWidget doing the jobs of bench/control_bench.cpp on
// the offscreen platform, 200 x 400 pixels, each row a 16 x 16 icon and one
// line of text, 18 pixels tall. What the user sees is the widget rendered
// into a pixmap (grab), after every user step and once after a run of host
// calls. Unlike the control, an added row does not become current by
// itself: the last one is made current and scrolled into view once.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <chrono>
#include <memory>
#include <string>

#include "bench/timing.h"
#include "bench/workload.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs list workloads on a QListWidget and hands their timings to Google Benchmark. The List
// struct wraps the widget together with its row delegate and offers the operations that the
// templates in bench/timing.h call, so those templates drive it without knowing Qt. Workloads
// particular to this widget, such as key walks, scrolling, clicking and deleting, are written out
// here and reach into the widget directly. A timed step changes the list and then calls See, so
// the cost of rendering is part of the figure. The QApplication made in main has to exist before
// any List or the shared icon is created.
class RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Keeps the width Qt works out and forces the height, because BM_ClickRow computes its click
  // positions from kRowHeight.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(bench::kRowHeight);
    return s;
  }
};

// Built on the first call rather than at program start, since a QPixmap needs the application
// object; the rows then all use this one icon.
QIcon& Icon() {
  static QIcon icon = [] {
    const std::vector<std::uint32_t> px = bench::IconPixels();
    QImage image(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t c = px[static_cast<size_t>(y) * 16 + x];
        const bool clear = c == 0x00FF00FF;
        // The lowest byte of the source colour is red, so 0x00336699 becomes red 0x99, green 0x66,
        // blue 0x33. qRgb sets full opacity, while a mask pixel is written as 0, whose alpha of
        // zero makes it transparent.
        image.setPixel(x, y, clear ? 0 : qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
      }
    return QIcon(QPixmap::fromImage(image));
  }();
  return icon;
}

// The member names and the constructor from a sorted flag are a contract with the templates in
// bench/timing.h. The view does not take ownership of its delegate, so the delegate is a member
// here.
struct List {
  QListWidget w;
  RowDelegate delegate;
  explicit List(bool sorted, bool show = true) {
    w.resize(bench::kClientWidth, bench::kClientHeight);
    w.setIconSize(QSize(16, 16));
    w.setUniformItemSizes(true);
    w.setItemDelegate(&delegate);
    w.setSortingEnabled(sorted);
    if (show) Show();
  }
  void Show() {
    w.show();
    QApplication::processEvents();
  }
  // The widget takes ownership of the item. With sorting on, the item lands where its text belongs
  // and not at the end, so callers keep the pointer instead of assuming a row number.
  QListWidgetItem* Add(int i, int n) {
    auto* item = new QListWidgetItem(Icon(), QString::fromStdString(bench::RowText(i, n)));
    w.addItem(item);
    return item;
  }
  // Each add is its own call; the last row added is made current and
  // scrolled into view once at the end. (Doing that after every add, as the
  // control does, makes the Qt list quadratic: 32767 rows take minutes.)
  void Fill(int n) {
    QListWidgetItem* last = nullptr;
    for (int i = 0; i < n; ++i) last = Add(i, n);
    if (last) {
      w.setCurrentItem(last);
      w.scrollToItem(last);
    }
  }
  // Pending events are handled first so that posted layout work is done before the picture is
  // taken.
  void See() {
    QApplication::processEvents();
    benchmark::DoNotOptimize(w.grab());
  }
  // sendEvent delivers before it returns, so the current row is already up to date when the loops
  // in KeyWalk and PageThrough test it.
  void Key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(&w, &release);
  }

  // A host adds the row and makes it current once, as Qt code would.
  QListWidgetItem* added = nullptr;
  void AddSorted(int i, int n) {
    added = Add(i, n);
    w.setCurrentItem(added);
  }
  // takeItem hands the item back to the caller, hence the delete. The row is looked up because
  // sorting chose it; call this once after each AddSorted, as the pointer is dead afterwards.
  void RemoveAdded() { delete w.takeItem(w.row(added)); }
  void Down() { Key(Qt::Key_Down); }
  QListWidgetItem* last = nullptr;
  void AddText(const std::string& text) {
    last = new QListWidgetItem(Icon(), QString::fromStdString(text));
    w.addItem(last);
  }
  void FinishAdds() {
    if (last) {
      w.setCurrentItem(last);
      w.scrollToItem(last);
    }
  }
  void PageThrough() {
    w.setFocus();
    w.setCurrentRow(0);
    See();
    // On an empty list the current row is -1 and so is count() - 1, so the loop does not run.
    while (w.currentRow() < w.count() - 1) {
      Key(Qt::Key_PageDown);
      See();
    }
  }
};

using bench::N;
using bench::Sizes;
using bench::TimeOnFreshList;

void BM_AppendUnsorted(benchmark::State& s) { bench::TimeAppend<List>(s, false); }
void BM_AppendSorted(benchmark::State& s) { bench::TimeAppend<List>(s, true); }

void BM_Show(benchmark::State& state) {
  const int n = N(state);
  TimeOnFreshList(
      state,
      [&] {
        // Built hidden and without Fill, so that showing and first rendering fall into the timed
        // part, with no current row set beforehand.
        auto list = std::make_unique<List>(false, false);
        for (int i = 0; i < n; ++i)
          list->w.addItem(
              new QListWidgetItem(Icon(), QString::fromStdString(bench::RowText(i, n))));
        return list;
      },
      [](List& list) {
        list.Show();
        list.See();
      });
}

void KeyWalk(benchmark::State& state, int key) {
  const int n = N(state);
  List list(false);
  list.Fill(n);
  list.w.setFocus();
  for (auto _ : state) {
    list.w.setCurrentRow(0);
    list.See();
    long keys = 0;
    const auto start = Clock::now();
    // Ends only when the last row is current, so the key must move downwards. Down on 1000 rows
    // takes 999 keys, and the reported time is the walk divided by that count.
    while (list.w.currentRow() < n - 1) {
      list.Key(key);
      list.See();
      ++keys;
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count() / static_cast<double>(keys));
  }
}
void BM_Down(benchmark::State& s) { KeyWalk(s, Qt::Key_Down); }
void BM_PageDown(benchmark::State& s) { KeyWalk(s, Qt::Key_PageDown); }

void BM_ScrollDrag(benchmark::State& state) {
  const int n = N(state);
  List list(false);
  list.Fill(n);
  QScrollBar* bar = list.w.verticalScrollBar();
  const int track = bench::kClientHeight - 3 * 17;
  for (auto _ : state) {
    bar->setValue(0);
    list.See();
    const auto start = Clock::now();
    bar->setSliderDown(true);
    for (int step = 0; step <= track; ++step) {
      // Multiplying before dividing makes the last step, where step equals track, land exactly on
      // the maximum.
      bar->setSliderPosition(static_cast<int>(static_cast<long long>(bar->maximum()) * step / track));
      list.See();
    }
    bar->setSliderDown(false);
    list.See();
    const std::chrono::duration<double> took = Clock::now() - start;
    // The track is 400 - 51 = 349, so the loop renders 350 times and the release once more: 351,
    // or track + 2.
    state.SetIterationTime(took.count() / (track + 2));
  }
}

void BM_ScrollArrow(benchmark::State& state) {
  const int n = N(state);
  List list(false);
  list.Fill(n);
  QScrollBar* bar = list.w.verticalScrollBar();
  bar->setValue(0);
  int clicks = 0;
  for (auto _ : state) {
    // Goes back to the top, untimed, before the view can run out of rows to scroll through.
    if (++clicks > 500) {
      state.PauseTiming();
      bar->setValue(0);
      clicks = 0;
      state.ResumeTiming();
    }
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    list.See();
  }
}

void BM_ClickRow(benchmark::State& state) {
  const int n = N(state);
  List list(false);
  list.Fill(n);
  list.w.scrollToTop();
  int row = 0;
  for (auto _ : state) {
    row = (row + 1) % 20;
    // Five pixels below the row's top edge: row 19 gives y = 347, still inside the 400-pixel
    // client area. This relies on the list being scrolled to the top.
    const QPointF at(100, row * bench::kRowHeight + 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.w.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list.w.viewport(), &release);
    list.See();
  }
}

void BM_DeleteMiddle(benchmark::State& state) {
  const int n = N(state);
  List list(false);
  list.Fill(n);
  for (auto _ : state) {
    delete list.w.takeItem(n / 2);
    list.See();
    state.PauseTiming();
    // Keeps the count at n; the list is unsorted, so the new row goes to the end.
    list.Add(n / 2, n);
    state.ResumeTiming();
  }
}

// The commit of an edit: the row's text changes in a sorted list.
void BM_LabelEditCommit(benchmark::State& state) {
  const int n = N(state);
  List list(true);
  list.Fill(n);
  int round = 0;
  for (auto _ : state) {
    // "x0" sorts after the "Row" texts, so a row changed from such a text also has to move.
    list.w.item(n / 2)->setText(QString("x%1").arg(round++ % 10));
    list.See();
  }
}

void BM_DownAfterSortedAdd(benchmark::State& s) { bench::TimeDownAfterSortedAdd<List>(s); }
void BM_AppendWidening(benchmark::State& s) { bench::TimeWidening<List>(s); }

void BM_MemoryPerRow(benchmark::State& state) {
  const int n = N(state);
  double perRow = 0;
  for (auto _ : state) {
    List list(false);
    list.See();
    malloc_trim(0);
    // Taken after a first render, so what the empty widget allocates is not charged to the rows.
    const size_t before = mallinfo2().uordblks;
    list.Fill(n);
    list.See();
    const size_t after = mallinfo2().uordblks;
    // The rows' own strings: each text's characters in its QString block.
    size_t strings = 0;
    // A nine-character text such as "Row 00013" counts as 24 + 2 * 10 = 44 bytes.
    for (int i = 0; i < n; ++i) strings += 24 + 2 * (list.w.item(i)->text().size() + 1);
    perRow = (static_cast<double>(after) - before - strings) / n;
  }
  state.counters["bytes_per_row"] = perRow;
}

}  // namespace

BENCHMARK(BM_AppendUnsorted)->Apply(bench::GrowthSizes)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(bench::kAppendRepetitions);
BENCHMARK(BM_AppendSorted)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(bench::kAppendRepetitions);
BENCHMARK(BM_Show)->Apply(bench::GrowthSizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_DownAfterSortedAdd)->Apply(bench::GrowthSizes)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(50)->Repetitions(3);
BENCHMARK(BM_AppendWidening)->Arg(bench::kWideningRows)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
// One iteration is a whole walk, already averaged per key. Down renders once per row, which is why
// the 32767 size is left out here.
BENCHMARK(BM_Down)->Arg(1000)->Arg(1820)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PageDown)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ScrollDrag)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ScrollArrow)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Repetitions(3);
BENCHMARK(BM_ClickRow)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Repetitions(3);
BENCHMARK(BM_DeleteMiddle)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Repetitions(3);
BENCHMARK(BM_LabelEditCommit)->Apply(bench::GrowthSizes)->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Repetitions(3);
BENCHMARK(BM_MemoryPerRow)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Must precede the QApplication constructor, which picks the platform plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return bench::RunListBenchmarks<List>(argc, argv);
}
