#!/usr/bin/env bash
# The guide's embedding example built as a user builds it, against an
# installed prefix and nothing else of the source tree:
#   tests/consumer/run.sh [BUILD]   (default build/)
# installs BUILD into a fresh prefix, takes embed.cpp and its CMakeLists.txt
# out of docs/guide.md (so that what the guide shows is what is built), builds
# it with find_package(BxList), and again with the guide's pkg-config line,
# and runs both.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$build/consumer"
rm -rf "$work"
mkdir -p "$work/project"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
# lib/ or lib/<multiarch>/, as the build was configured.
pcdir=$(dirname "$(find "$prefix" -name bxlist.pc | head -n 1)")
libdir=$(dirname "$pcdir")

extract() {  # first line of the block, output file
  cmake -DMARKDOWN="$root/docs/guide.md" "-DFIRST_LINE=$1" -DOUT="$2" \
    -P "$root/tests/consumer/extract_block.cmake"
}
extract "// embed.cpp: a list control in a host of one's own." "$work/project/embed.cpp"
extract "# CMakeLists.txt: embed.cpp against an installed BxList" "$work/project/CMakeLists.txt"
extract "// by_class.cpp: the control from its control file, driven by name only." "$work/project/by_class.cpp"

check() {  # the program's folder: it runs there, and must print what the guide says
  local out
  out=$(cd "$1" && ./embed)
  printf '%s\n' "$out"
  grep -q "current row: docs" <<<"$out" || { echo "consumer: unexpected output from $1/embed" >&2; exit 1; }
  [ -s "$1/embed.png" ] || { echo "consumer: $1/embed.png was not written" >&2; exit 1; }
}

echo "consumer: find_package(BxList) from $prefix"
cmake -S "$work/project" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
check "$work/cmake-build"

echo "consumer: g++ embed.cpp \$(pkg-config --cflags --libs bxlist)"
mkdir -p "$work/pkg-config-build"
(cd "$work/pkg-config-build" &&
  export PKG_CONFIG_PATH="$pcdir" &&
    g++ "$work/project/embed.cpp" $(pkg-config --cflags --libs bxlist) -o embed)
check "$work/pkg-config-build"

echo "consumer: by_class.cpp over the shared platform and the installed control file"
g++ -std=c++20 -I"$prefix/include" "$work/project/by_class.cpp" -L"$libdir" -lbxplatform \
  -Wl,-rpath,"$libdir" -ldl -o "$work/by_class"
out=$("$work/by_class" "$libdir/bxlist/BxList.ocx")
printf '%s\n' "$out"
[ "$out" = "Count = 1" ] || { echo "consumer: unexpected output from by_class" >&2; exit 1; }
