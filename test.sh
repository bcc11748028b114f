#!/usr/bin/env bash
# Builds everything and runs every test, then again with AddressSanitizer
# and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh --asan
jobs=$(nproc)
# Also in force while the build lists the tests of each test program.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS=suppressions="$PWD/.ci/lsan.supp"
# A full repaint that waits checks that nothing it paints from changed meanwhile.
export BX_CHECK_REPAINTS=1
for dir in build build-asan; do
  echo "== $dir"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 600
done
# The guide's embedding example built by a project of its own against an
# installed prefix: with find_package(BxList) and with pkg-config.
echo "== consumer"
tests/consumer/run.sh build
# The fuzz targets, about 30 seconds each under ASan and UBSan (clang).
echo "== build-fuzz"
if command -v clang++-14 >/dev/null; then
  ./fuzz/run.sh 30
else
  echo "fuzz: skipped, clang++-14 is not installed (Debian packages clang-14, libclang-rt-14-dev)"
fi
# The Windows control file, cross-built and tested under Wine.
echo "== windows"
./windows/test.sh
