#!/usr/bin/env bash
# Configures the clang build folder build-fuzz (libFuzzer, ASan, UBSan) and
# builds the fuzz targets only. Exits with 77 when clang-14 is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build-fuzz"
if ! command -v clang++-14 >/dev/null; then
  echo "fuzz: clang++-14 is not installed (Debian packages clang-14, libclang-rt-14-dev)" >&2
  exit 77
fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -DBX_FUZZ=ON -DBX_BENCH=OFF -DBX_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j"$(nproc)" --target fuzz_all
