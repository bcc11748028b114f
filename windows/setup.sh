#!/usr/bin/env bash
# Installs what the Windows build needs (only what is missing; silent when
# there is nothing to do) and configures its build folders: build-win/ for
# the 64-bit control file, build-win32/ for the 32-bit one.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools wine64 wine32:i386 wine xvfb
          libwine-dev g++ cmake make libicu-dev libfreetype-dev libfontconfig-dev libpng-dev
          pkg-config fonts-liberation)
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# 32-bit Wine (for the 32-bit control file and its tests) is Debian's i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "windows/setup: adding the i386 architecture"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "windows/setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

for arch in 64:build-win 32:build-win32; do
  dir=${arch#*:}
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S windows -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/windows/toolchain-mingw${arch%%:*}.cmake" \
          -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
done
# The programs that run the same sequences over the software platform.
if [ ! -f build-win/host/CMakeCache.txt ]; then
  cmake -S windows/host -B build-win/host -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
