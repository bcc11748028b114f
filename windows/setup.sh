#!/usr/bin/env bash
# Installs what the Windows build needs (only what is missing; silent when
# there is nothing to do) and configures its build folder, build-win/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64 mingw-w64-tools wine64 wine xvfb libwine-dev g++ cmake make
          libicu-dev libfreetype-dev libfontconfig-dev libpng-dev pkg-config fonts-liberation)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "windows/setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [ ! -f build-win/CMakeCache.txt ]; then
  cmake -S windows -B build-win -DCMAKE_TOOLCHAIN_FILE="$PWD/windows/toolchain-mingw64.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The programs that run the same sequences over the software platform.
if [ ! -f build-win/host/CMakeCache.txt ]; then
  cmake -S windows/host -B build-win/host -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
