#!/usr/bin/env bash
# Sets everything up on a fresh machine, builds, and runs the demo: the
# files of a folder in the list control.
#   ./run.sh [FOLDER]
# With a display (DISPLAY or WAYLAND_DISPLAY, and it answers) the list opens
# in a window; without one the same list is drawn into out/demo.png.
# FOLDER defaults to this repository.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh
cmake --build build -j"$(nproc)"

folder=("$@")
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] && build/bxlist show --check-display >/dev/null 2>&1; then
  echo "run: the demo is open in a window; close it to end (status lines follow)"
  exec build/bxlist show examples/demo.lua "${folder[@]}"
fi

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: the display does not answer ($(build/bxlist show --check-display 2>&1 || true))"
else
  echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"
fi
mkdir -p out
build/bxlist run examples/demo.lua "${folder[@]}" --png out/demo.png
echo "run: the demo is drawn in $(pwd)/out/demo.png"
