#!/usr/bin/env bash
# Builds the Windows control file and runs its tests under Wine, headless
# (Wine's null graphics driver), in a Wine prefix inside build-win/.
set -euo pipefail
cd "$(dirname "$0")/.."
./windows/setup.sh
cmake --build build-win -j"$(nproc)"
cmake --build build-win/host -j"$(nproc)"

export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# With 32-bit Wine installed, Debian's `wine` starts the 32-bit loader: 64-bit
# programs run through the 64-bit one.
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine)
wine() { "$wine64" "$@"; }
wineserver -w 2>/dev/null || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine wineboot --init >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w
fi
# Finishes any start-up work of the prefix before the tests use it.
wine wineboot >/dev/null 2>&1 || true

ocx='Z:'"$(echo "$PWD/build-win/BxList.ocx" | tr / '\\')"
passed=0 failed=0
result() {  # name, status
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "[ OK ] $1"
  else failed=$((failed + 1)); echo "[FAIL] $1"; fi
}
step() {  # name, command...
  local name=$1; shift
  local status=0
  "$@" || status=$?
  result "$name" "$status"
}
reg_key() { wine reg query 'HKCR\DorvaneListView.ListView\CLSID' >/dev/null 2>&1; }

step "regsvr32 registers the control file" wine regsvr32 /s "$ocx"
step "the ProgID is in the registry" reg_key
step "type library" wine build-win/tests/typelib_test.exe "$ocx"
step "late-bound client" wine build-win/tests/client_test.exe
step "in a dialog: Tab, the list's keys, the label editor's Enter and Escape" wine build-win/tests/dialog_test.exe
# Script clients: each script prints its failed checks and a closing line
# (an uncaught script error ends cscript silently, with status 0).
script_client() {  # script
  local out status=0
  out=$(wine cscript //nologo 'Z:'"$(echo "$PWD/windows/tests/scripts/$1" | tr / '\\')") || status=$?
  out=${out//$'\r'/}
  if [ -n "$out" ]; then echo "$out"; fi
  [ "$status" -eq 0 ] && grep -q "all checks passed" <<<"$out"
}
step "VBScript client: loops over the row members, EndLabelEdit with a variable" script_client loops.vbs
step "JScript client: the same loops with JScript's numbers" script_client loops.js
same_pixels() {
  diff <(wine build-win/tests/gdi_dump.exe | tr -d '\r') <(build-win/host/gdi_dump_soft)
}
# The same script of calls, keys and clicks in a window of our own container
# under Wine and in the software container: the same events, state, bar
# layout and canvas pixels where no font decides them.
same_script() {
  diff <(wine build-win/tests/parity_win.exe | tr -d '\r') <(build-win/host/parity_soft)
}
step "drawing layer: gdi32 and the software services give the same pixels" same_pixels
step "a script gives the same events, state and pixels as on Linux" same_script
step "regsvr32 /u unregisters the control file" wine regsvr32 /u /s "$ocx"
step "the ProgID is gone from the registry" bash -c '! wine reg query "HKCR\\DorvaneListView.ListView" >/dev/null 2>&1'
wineserver -w
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
