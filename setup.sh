#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing; silent
# when there is nothing to do) and configures the build folders.
#   ./setup.sh            the normal build in build/
#   ./setup.sh --asan     also the sanitizer build in build-asan/
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev libfontconfig-dev fonts-liberation fonts-dejavu-core
  libpng-dev libicu-dev liblua5.4-dev libsdl2-dev
  xvfb xdotool x11-apps xclip
  clang-14 libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The project's own builds treat warnings as errors (BX_WERROR); a folder
# configured before that option existed gets it too.
configure() {  # folder, extra cmake arguments
  local dir=$1; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBX_WERROR=ON "$@" >/dev/null
  elif ! grep -q '^BX_WERROR:BOOL=ON$' "$dir/CMakeCache.txt"; then
    cmake -S . -B "$dir" -DBX_WERROR=ON >/dev/null
  fi
}
configure build
if [[ "${1:-}" == "--asan" ]]; then
  configure build-asan -DBX_SANITIZE=ON -DBX_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
fi
