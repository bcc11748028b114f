#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/build.sh) and runs each for a bounded time,
# starting from its seed corpus in fuzz/corpus/<target>/:
#   fuzz/run.sh [SECONDS]     default 30 seconds per target
# New inputs go to build-fuzz/corpus/<target>/ (emptied at the start, so that
# each run stays bounded by its seeds), findings to build-fuzz/findings/<target>/. Prints the executions per target and exits
# non-zero when any target found a fault. Exits with 77 without clang-14.
set -uo pipefail
seconds=${1:-30}
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/fuzz/build.sh" || exit $?
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=suppressions="$root/.ci/lsan.supp"
failed=()
for target in property_bag picture registry dispatch host; do
  work="$root/build-fuzz/corpus/$target" findings="$root/build-fuzz/findings/$target"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  log="$root/build-fuzz/fuzz_$target.log"
  "$root/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      -rss_limit_mb=4096 -max_len=8192 -timeout=60 -artifact_prefix="$findings/" \
      "$work" "$root/fuzz/corpus/$target" >"$log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  if [ $rc -eq 0 ]; then
    echo "fuzz_$target: ${runs:-?} executions in ${seconds} s, nothing found"
  else
    echo "fuzz_$target: FAULT after ${runs:-?} executions (log: $log)"
    grep -E 'invariant broken|ERROR:|SUMMARY:|Test unit written' "$log" | head -5
    failed+=("$target")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: faults found by ${failed[*]}"
  exit 1
fi
