#!/usr/bin/env bash
# Builds the Windows control file for both architectures (build-win/ 64-bit,
# build-win32/ 32-bit) and runs every Windows test for each of them under
# Wine, headless (Wine's null graphics driver), in one 64-bit Wine prefix
# inside build-win/: 32-bit programs run there through WoW64, as 32-bit hosts
# do on 64-bit Windows, and the two architectures' registrations share one
# registry as they do there.
#
# JOBS=n limits the build's parallel jobs (default: the processor count).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
./windows/setup.sh
cmake --build build-win -j"$jobs"
cmake --build build-win32 -j"$jobs"
cmake --build build-win/host -j"$jobs"

export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# With 32-bit Wine installed, Debian's `wine` starts the 32-bit loader: 64-bit
# programs run through the 64-bit one.
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine)
wine32=/usr/lib/wine/wine
[ -x "$wine32" ] || wine32=$(command -v wine)
wine() { "$wine64" "$@"; }
wineserver -w 2>/dev/null || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine wineboot --init >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w
fi
# Finishes any start-up work of the prefix before the tests use it.
wine wineboot >/dev/null 2>&1 || true

winpath() { echo 'Z:'"$(echo "$PWD/$1" | tr / '\\')"; }

passed=0 failed=0
result() {  # name, status
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "[ OK ] $1"
  else failed=$((failed + 1)); echo "[FAIL] $1"; fi
}
step() {  # name, command...   (inside arch_steps the name gets the architecture)
  local name=$1; shift
  local status=0
  "$@" || status=$?
  result "${arch:+$arch: }$name" "$status"
}

# --- the current architecture ------------------------------------------------
# use_arch x64|x86 sets what the steps below use:
#   $arch     x64 or x86
#   $bin      the build folder (build-win or build-win32); programs in $bin/tests
#   $ocx      the control file, as a Windows path
#   run       runs a Windows program of this architecture (run $bin/tests/x.exe ...)
#   regsvr    the architecture's regsvr32 (the 32-bit one is in syswow64)
#   regq      reg.exe of this architecture (the registry view its hosts see)
use_arch() {
  arch=$1
  case $arch in
    x64) bin=build-win; loader=$wine64; sysdir='C:\windows\system32' ;;
    x86) bin=build-win32; loader=$wine32; sysdir='C:\windows\syswow64' ;;
  esac
  ocx=$(winpath "$bin/BxList.ocx")
}
run() { "$loader" "$@"; }
regsvr() { "$loader" "$sysdir\\regsvr32.exe" "$@"; }
regq() { "$loader" "$sysdir\\reg.exe" "$@"; }
progid_registered() { regq query 'HKCR\DorvaneListView.ListView\CLSID' >/dev/null 2>&1; }
# A script client under this architecture's cscript: each script prints its
# failed checks and a closing line (an uncaught script error ends cscript
# silently, with status 0).
script_client() {  # script
  local out status=0
  out=$(run "$sysdir\\cscript.exe" //nologo "$(winpath "windows/tests/scripts/$1")") || status=$?
  out=${out//$'\r'/}
  if [ -n "$out" ]; then echo "$out"; fi
  [ "$status" -eq 0 ] && grep -q "all checks passed" <<<"$out"
}

# Every Windows test, run once for each architecture. Add new steps here.
arch_steps() {
  step "regsvr32 registers the control file" regsvr /s "$ocx"
  step "the ProgID is in the registry" progid_registered
  step "type library" run $bin/tests/typelib_test.exe "$ocx"
  step "late-bound client" run $bin/tests/client_test.exe
  step "in a dialog: Tab, the list's keys, the label editor's Enter and Escape" \
    run $bin/tests/dialog_test.exe
  step "VBScript client: loops over the row members, EndLabelEdit with a variable" \
    script_client loops.vbs
  step "JScript client: the same loops with JScript's numbers" script_client loops.js
  # The drawing services through gdi32 under Wine and the software services
  # on Linux: the same pixels.
  step "drawing layer: gdi32 and the software services give the same pixels" \
    diff <(run $bin/tests/gdi_dump.exe | tr -d '\r') <(build-win/host/gdi_dump_soft)
  # The same script of calls, keys and clicks in a window of our own container
  # under Wine and in the software container: the same events, state, bar
  # layout and canvas pixels where no font decides them.
  step "a script gives the same events, state and pixels as on Linux" \
    diff <(run $bin/tests/parity_win.exe | tr -d '\r') <(build-win/host/parity_soft)
  step "regsvr32 /u unregisters the control file" regsvr /u /s "$ocx"
  step "the ProgID is gone from the registry" eval '! progid_registered'
}

for a in x64 x86; do
  use_arch "$a"
  arch_steps
done
arch=
wineserver -w
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
