#!/usr/bin/env bash
# Builds the benchmarks in Release, runs the control, the literal model and
# (where Qt 5 is installed) the Qt list widget, and prints one table of
# medians with the ratios to Qt and to the literal model.
#   bench/run.sh                 everything (a few minutes)
#   bench/run.sh --quick         skip the literal model's sorted appends (about a minute of them)
#   BUILD=folder bench/run.sh    another build folder (default build-perf)
#   ROUNDS=n bench/run.sh        rounds of the appends, control and Qt taking turns (default 3)
#
# The appends are the workloads nearest Qt's figures, and this machine's
# speed drifts by up to 2x over minutes; so after the full runs the control
# and Qt run their appends again, taking turns, and the table gives the
# median of every round's median, which drift affects in both alike.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1
bash bench/setup.sh
build=${BUILD:-build-perf}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBX_BENCH=ON -DBX_WERROR=ON >/dev/null
targets=(bench_control bench_literal)
grep -q '^Qt5Widgets_DIR:PATH=/' "$build/CMakeCache.txt" && targets+=(bench_qt)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
out="$build/bench-results"
mkdir -p "$out"
rm -f "$out"/*.round*.json
run_to() {  # program, file of results (in $out), extra arguments
  local name=$1 file=$2; shift 2
  "$build/bench/$name" --benchmark_out="$out/$file" --benchmark_out_format=json \
    --benchmark_report_aggregates_only=true "$@" >/dev/null
}
run() {  # program, extra arguments
  local name=$1; shift
  echo "running $name ..." >&2
  run_to "$name" "$name.json" "$@"
}
run bench_control
if ((quick)); then
  run bench_literal --benchmark_filter='-BM_AppendSorted'
else
  run bench_literal
fi
[ -x "$build/bench/bench_qt" ] && QT_QPA_PLATFORM=offscreen run bench_qt
appends='BM_Append(Unsorted|Sorted)/'
for ((round = 2; round <= ${ROUNDS:-3}; ++round)); do
  echo "appends, round $round ..." >&2
  run_to bench_control "bench_control.round$round.json" --benchmark_filter="$appends"
  [ -x "$build/bench/bench_qt" ] &&
    QT_QPA_PLATFORM=offscreen run_to bench_qt "bench_qt.round$round.json" --benchmark_filter="$appends"
done
# The resident memory, each in a process of its own.
echo "measuring resident memory ..." >&2
"$build/bench/bench_control" --resident > "$out/bench_control_resident.json"
[ -x "$build/bench/bench_qt" ] &&
  QT_QPA_PLATFORM=offscreen "$build/bench/bench_qt" --resident > "$out/bench_qt_resident.json"
python3 bench/table.py "$out"
