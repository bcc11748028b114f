// What every implementation in the benchmark does the same way: the client
// size, the row texts and their order, the list sizes and the names under
// which each workload is reported, so that bench/table.py can put the
// figures of the control, the literal model and the Qt list side by side.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline constexpr int kClientWidth = 200;
inline constexpr int kClientHeight = 400;
inline constexpr int kRowHeight = 18;

// 1820 rows are as many as fit the 32767-pixel canvas at 18 pixels a row.
inline constexpr int kSizes[] = {1000, 1820, 32767};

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

// A 16 x 16 picture: a filled square inside a border of the mask colour
// (0xFF00FF), so the transparent painting has something to leave out.
inline std::vector<std::uint32_t> IconPixels() {
  std::vector<std::uint32_t> px(16 * 16, 0x00FF00FF);
  for (int y = 2; y < 14; ++y)
    for (int x = 2; x < 14; ++x) px[y * 16 + x] = (x + y) % 2 ? 0x00336699 : 0x00CC9933;
  return px;
}

}  // namespace bench
