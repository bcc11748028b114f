// What every implementation in the benchmark does the same way: the client
// size, the row texts and their order, the list sizes and the names under
// which each workload is reported, so that bench/table.py can put the
// figures of the control, the literal model and the Qt list side by side.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

inline constexpr int kClientWidth = 200;
inline constexpr int kClientHeight = 400;
inline constexpr int kRowHeight = 18;

// 1820 rows are as many as fit the 32767-pixel canvas at 18 pixels a row.
inline constexpr int kSizes[] = {1000, 1820, 32767};
// The sizes a list grows through, for the workloads whose cost follows the
// number of rows (appends, Show, a commit, a step after an add).
inline constexpr int kGrowthSizes[] = {1000, 1820, 4000, 16000, 32767};
// Rows for the resident-memory measurement, and the widening appends.
inline constexpr int kResidentRows = 32767;
inline constexpr int kWideningRows = 1000;

// The text of the i-th row added out of n: a number from a fixed
// permutation of 0 ... n - 1, so that a sorted list receives its rows in an
// order unrelated to their place, and every implementation sees the same
// texts in the same order.
inline std::string RowText(int i, int n) {
  // 7919 is prime and does not divide any of the sizes, so i -> i * 7919 mod n
  // is a permutation.
  const long long k = (static_cast<long long>(i) * 7919 + 13) % n;
  char buf[32];
  std::snprintf(buf, sizeof buf, "Row %05lld", k);
  return buf;
}

// The i-th text of the widening appends: each one a character longer, so
// that every row is wider than the one before.
inline std::string WideRowText(int i) { return "Row " + std::string(static_cast<size_t>(i) + 1, 'w'); }

// The resident memory of this process now and at its peak (Linux), in bytes;
// ResetPeakResident makes the peak start again from now.
inline long long ResidentField(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long long kb = -1;
  const size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, len) == 0) kb = std::atoll(line + len);
  std::fclose(f);
  return kb * 1024;
}
inline long long ResidentNow() { return ResidentField("VmRSS:"); }
inline long long ResidentPeak() { return ResidentField("VmHWM:"); }
inline void ResetPeakResident() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
// Prints the measurement as a benchmark result file bench/table.py reads.
inline void PrintResident(long long grown) {
  std::printf("{\"benchmarks\": [{\"name\": \"BM_ResidentPaged/%d\", \"resident_bytes\": %lld}]}\n",
              kResidentRows, grown);
}

// A 16 x 16 picture: a filled square inside a border of the mask colour
// (0xFF00FF), so the transparent painting has something to leave out.
inline std::vector<std::uint32_t> IconPixels() {
  std::vector<std::uint32_t> px(16 * 16, 0x00FF00FF);
  for (int y = 2; y < 14; ++y)
    for (int x = 2; x < 14; ++x) px[y * 16 + x] = (x + y) % 2 ? 0x00336699 : 0x00CC9933;
  return px;
}

}  // namespace bench
