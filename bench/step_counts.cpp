// Instructions per key of the key walks of bench_control (Home, then a key
// and a composition of the client area after each, to the last row), user
// and kernel apart, with the time and the page faults: counts that the
// machine's speed drifting over minutes leaves alone. The first walk is on a
// fresh list (as BM_PageDown and BM_Down), the second on the same list (as
// BM_PageDownAgain).
//   bench_steps [N ...]      list sizes (default 1000 1820 32767)
// Counts come from perf_event_open; where it is refused they print as -.
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/control_list.h"
#include "bench/workload.h"

namespace {

using bx::Integer;

constexpr Integer kDown = 40, kPageDown = 34, kHome = 36;

// A shown list of n rows with the picture, as bench_control sets it up.
struct List : bench::ControlList {
  explicit List(int n) {
    for (int i = 0; i < n; ++i) lv->Add(bx::ToBStr(bench::RowText(i, n)), u"icon");
  }
  void See() { host.Compose(); }
};

// One counter of this thread; -1 where the system refuses it.
int OpenCounter(std::uint32_t type, std::uint64_t config, bool kernel) {
  perf_event_attr a{};
  a.size = sizeof a;
  a.type = type;
  a.config = config;
  a.disabled = 1;
  a.exclude_kernel = kernel ? 0 : 1;
  a.exclude_user = kernel ? 1 : 0;
  a.exclude_hv = 1;
  return static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
}

struct Counters {
  int fds[3] = {OpenCounter(PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS, false),
                OpenCounter(PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS, true),
                OpenCounter(PERF_TYPE_SOFTWARE, PERF_COUNT_SW_PAGE_FAULTS, false)};
  ~Counters() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  void Start() {
    for (int fd : fds) {
      if (fd < 0) continue;
      ioctl(fd, PERF_EVENT_IOC_RESET, 0);
      ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
    }
  }
  // The counts since Start, -1 for a counter refused.
  std::vector<long long> Stop() {
    std::vector<long long> v;
    for (int fd : fds) {
      long long n = -1;
      if (fd >= 0) {
        ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
        if (read(fd, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) n = -1;
      }
      v.push_back(n);
    }
    return v;
  }
};

void PerKey(const char* what, long long count, long keys) {
  if (count < 0)
    std::printf("  %s -", what);
  else
    std::printf("  %s %.0f", what, static_cast<double>(count) / static_cast<double>(keys));
}

void Walks(const char* name, Integer key, int n) {
  List list(n);
  Counters counters;
  for (int walk = 1; walk <= 2; ++walk) {
    list.host.Key(kHome, 0);
    list.See();
    long keys = 0;
    counters.Start();
    const auto start = std::chrono::steady_clock::now();
    for (Integer before = -2; list.lv->ItemIndex() < n - 1 && list.lv->ItemIndex() != before;) {
      before = list.lv->ItemIndex();
      list.host.Key(key, 0);
      list.See();
      ++keys;
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    const std::vector<long long> c = counters.Stop();
    std::printf("%-8s %6d rows, walk %d: %5ld keys  %7.1f us/key", name, n, walk, keys,
                took.count() / static_cast<double>(keys));
    PerKey("user instructions/key", c[0], keys);
    PerKey("kernel instructions/key", c[1], keys);
    PerKey("page faults/key", c[2], keys);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes.assign(std::begin(bench::kSizes), std::end(bench::kSizes));
  for (int n : sizes) {
    if (n < 1 || n > 32767) {
      std::fprintf(stderr, "bench_steps: list size %d is not within 1 ... 32767\n", n);
      return 2;
    }
    Walks("PageDown", kPageDown, n);
    Walks("Down", kDown, n);
  }
  return 0;
}
