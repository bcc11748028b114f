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
# The tests' prefix, and a second one where nothing of the control is ever
# registered (the registration-free use).
regfree_prefix="$PWD/build-win/wineprefix-regfree"
make_prefix() {
  WINEPREFIX=$1 wineserver -w 2>/dev/null || true
  if [ ! -f "$1/system.reg" ]; then
    WINEPREFIX=$1 wine wineboot --init >/dev/null 2>&1
    WINEPREFIX=$1 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    WINEPREFIX=$1 wineserver -w
  fi
  # Finishes any start-up work of the prefix before the tests use it.
  WINEPREFIX=$1 wine wineboot >/dev/null 2>&1 || true
}
make_prefix "$WINEPREFIX"
make_prefix "$regfree_prefix"

winpath() { echo 'Z:'"$(echo "$PWD/$1" | tr / '\\')"; }

passed=0 failed=0
result() {  # name, status
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "[ OK ] $1"
  else failed=$((failed + 1)); echo "[FAIL] $1"; fi
}
step() {  # name, command...   (the name gets the stage: the architecture, or "both")
  local name="${stage:+$stage: }$1"; shift
  local status=0
  "$@" || status=$?
  result "$name" "$status"
}

# --- the current architecture ------------------------------------------------
# use_arch x64|x86 sets what the steps below use:
#   $arch     x64 or x86
#   $bin      the build folder (build-win or build-win32); programs in $bin/tests
#   $ocx      the control file, as a Windows path
#   run       runs a Windows program of this architecture (run $bin/tests/x.exe ...)
#   regsvr    the architecture's regsvr32 (the 32-bit one is in syswow64)
#   regq      reg.exe of this architecture (the registry view its hosts see)
#   release   the release folder of this architecture (out/windows/x64 or x86)
use_arch() {
  arch=$1
  case $arch in
    x64) bin=build-win; loader=$wine64; sysdir='C:\windows\system32'; kind=win64 ;;
    x86) bin=build-win32; loader=$wine32; sysdir='C:\windows\syswow64'; kind=win32 ;;
  esac
  ocx=$(winpath "$bin/BxList.ocx")
  release=out/windows/$arch
}
run() { "$loader" "$@"; }
regsvr() { "$loader" "$sysdir\\regsvr32.exe" "$@"; }
regq() { "$loader" "$sysdir\\reg.exe" "$@"; }
has_key() { regq query "$1" >/dev/null 2>&1; }
progid_registered() { has_key 'HKCR\DorvaneListView.ListView\CLSID'; }

clsid='{137DE8EC-A819-4DE3-951D-D5E1FAD1FC57}'
libid='{E4758D0F-4894-4ABF-99A4-BD8B77627A29}'
iids=('{956AF6D7-4576-44B1-BDCB-67B57FD0E1FD}' '{DAE73555-66FC-4935-A8DF-5DAD897B3132}')
# Every key the control's registration writes, under one classes root.
our_keys() {  # root
  echo "$1\\CLSID\\$clsid" "$1\\DorvaneListView.ListView" "$1\\TypeLib\\$libid"
  for i in "${iids[@]}"; do echo "$1\\Interface\\$i"; done
}
# None of them, for the machine or the user, in this architecture's view.
nothing_registered() {
  local k left=0
  for k in $(our_keys 'HKLM\Software\Classes') $(our_keys 'HKCU\Software\Classes'); do
    if has_key "$k"; then echo "    still there: $k"; left=1; fi
  done
  return $left
}
# The default value of a key ("" when there is none).
default_value() { regq query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
# The class (served by this file), its ProgID and the type library (both
# locales, this file) in the user's classes, and nothing in the machine's.
registered_for_user() {
  local u='HKCU\Software\Classes' k bad=0
  for k in "$u\\CLSID\\$clsid\\InprocServer32" "$u\\TypeLib\\$libid\\4.0\\409\\$kind" \
           "$u\\TypeLib\\$libid\\4.0\\0\\$kind"; do
    if [ "$(default_value "$k")" != "$ocx" ]; then echo "    not $ocx: $k"; bad=1; fi
  done
  if [ "$(default_value "$u\\DorvaneListView.ListView\\CLSID")" != "$clsid" ]; then
    echo "    no ProgID in $u"; bad=1
  fi
  if ! has_key "$u\\Interface\\${iids[0]}\\ProxyStubClsid32"; then
    echo "    no interface key in $u"; bad=1
  fi
  for k in $(our_keys 'HKLM\Software\Classes'); do
    if has_key "$k"; then echo "    in the machine's classes: $k"; bad=1; fi
  done
  return $bad
}
# The release file: no debug sections, a debug link to the file that holds
# them, and the same exports as the built one.
release_stripped() {
  local objdump=$([ "$arch" = x64 ] && echo x86_64 || echo i686)-w64-mingw32-objdump
  local debug=out/windows/symbols/$arch/BxList.ocx.debug
  if "$objdump" -h "$release/BxList.ocx" | grep -q '\.debug_'; then
    echo "    debug sections in $release/BxList.ocx"; return 1
  fi
  "$objdump" -h "$release/BxList.ocx" | grep -q '\.gnu_debuglink' || { echo "    no debug link"; return 1; }
  "$objdump" -h "$debug" | grep -q '\.debug_info' || { echo "    no debug information in $debug"; return 1; }
  diff <("$objdump" -p "$bin/BxList.ocx" | sed -n '/Ordinal\/Name Pointer/,/^$/p') \
       <("$objdump" -p "$release/BxList.ocx" | sed -n '/Ordinal\/Name Pointer/,/^$/p')
}
# The release files of this architecture and the client whose manifest names
# them, alone in a folder, in the prefix where nothing is registered.
registration_free() {
  local dir=build-win/regfree/$arch
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$release/BxList.ocx" "$release/BxList.manifest" "$bin/tests/regfree_test.exe" "$dir/"
  WINEPREFIX=$regfree_prefix run "$dir/regfree_test.exe"
}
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
  step "IObjectSafety: safe for scripting and initialisation where true" \
    run $bin/tests/safety_test.exe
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
  step "nothing of the control is left in the registry" nothing_registered
  step "a second regsvr32 /u succeeds too" regsvr /u /s "$ocx"
  # For the user alone (no administrator rights), and removed again.
  step "regsvr32 /n /i:user registers for the user" regsvr /n /i:user /s "$ocx"
  step "the user's classes hold the class, ProgID and type library; the machine's none" \
    registered_for_user
  step "regsvr32 /u /n /i:user removes the user's registration" regsvr /u /n /i:user /s "$ocx"
  step "nothing of the control is left in the registry" nothing_registered
  step "a second regsvr32 /u /n /i:user succeeds too" regsvr /u /n /i:user /s "$ocx"
  step "an unknown DllInstall command is refused" eval '! regsvr /n /i:everyone /s "$ocx"'
  step "the release file is stripped, its debug information kept apart" release_stripped
  step "without registration, through the release folder's manifest" registration_free
}

# A run stopped half-way may have left registrations behind: start clean.
for a in x64 x86; do
  use_arch "$a"
  regsvr /u /s "$ocx" >/dev/null 2>&1 || true
  regsvr /u /n /i:user /s "$ocx" >/dev/null 2>&1 || true
done

for a in x64 x86; do
  use_arch "$a"
  stage=$a
  arch_steps
done

# --- both architectures at once --------------------------------------------
# Saved by one architecture, loaded by the other; both registered side by
# side; removing one leaves the other working.
saves_loads() {  # saving arch, loading arch
  local dir="build-win/xarch-$1"
  rm -rf "$dir" && mkdir -p "$dir"
  use_arch "$1"; run $bin/tests/xarch_test.exe save "$(winpath "$dir")" || return 1
  use_arch "$2"; run $bin/tests/xarch_test.exe load "$(winpath "$dir")"
}
for_each_arch() {  # command... (run for x64, then x86)
  use_arch x64 && "$@" && use_arch x86 && "$@"
}
register() { regsvr /s "$ocx"; }
typelib_test() { run $bin/tests/typelib_test.exe "$ocx"; }
unregister() { regsvr /u /s "$ocx"; }
as() { use_arch "$1"; shift; "$@"; }  # ARCH command...: the command for that architecture
both() {
  stage=both
  step "the 64-bit and the 32-bit file registered side by side" for_each_arch register
  step "each architecture's type library and multithreaded client work" for_each_arch typelib_test
  step "a stream and a property bag saved by x64 load in x86 with the same values" \
    saves_loads x64 x86
  step "a stream and a property bag saved by x86 load in x64 with the same values" \
    saves_loads x86 x64
  step "unregistering the 32-bit file" as x86 unregister
  step "the 64-bit registration still works without the 32-bit one" as x64 typelib_test
  step "the ProgID stays for the 64-bit class" as x64 progid_registered
  step "unregistering the 64-bit file" as x64 unregister
  step "nothing of the control is left in either view" for_each_arch nothing_registered
}
both
stage=
wineserver -w
WINEPREFIX=$regfree_prefix wineserver -w
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
