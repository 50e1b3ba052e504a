#!/bin/bash
# Tests the Windows build under Wine: the unit tests the build made, vurn-cal
# against vurn-sim (backup, change, undo), the window against the
# stand-in and another server driven from the keyboard, and the installer.
#
# Usage: scripts/test-windows.sh BUILD_DIR INSTALLER
# Runs in a network namespace of its own (as root), so that port 21843 is
# free whatever else the machine runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
installer=$2
if [ -z "${VURN_OWN_NETWORK:-}" ] && [ "$(id -u)" -eq 0 ]; then
    exec env VURN_OWN_NETWORK=1 unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
# One display for every Wine program of the run. Wine's desktop process is
# started by the first program that needs it and serves every later one: one
# started without a display would take the window's program too, and its
# window would never reach the screen.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$build/test-windows
rm -rf "$work"
mkdir -p "$work"
# Wine hands arguments and file names over in the locale's encoding: UTF-8,
# as on any current desktop.
export LC_ALL=C.UTF-8
export WINEPREFIX=$build/wine
export WINEDEBUG=-all
wine() { "$top/scripts/wine-run.sh" "$@"; }
stop_wine() { /usr/lib/wine/wineserver64 -k 2>/dev/null || true; }
trap stop_wine EXIT
fail() {
    echo "test-windows: FAILED: $*" >&2
    exit 1
}
step() { echo "== $*"; }

step "the programs need only what Windows ships"
# The C++ runtime, threads and the toolkit are linked in: a DLL of MinGW's
# or the toolkit's would be missing on a Windows PC.
for program in vurn-calibration.exe vurn-sim.exe vurn-cal.exe; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$build/$program" | sed -n 's/.*DLL Name: //p')
    foreign=$(echo "$dlls" | grep -Ei '^(lib|wx)' || true)
    [ -z "$foreign" ] || fail "$program needs $(echo $foreign)"
done

step "version, words and icon where Explorer shows them"
probe=$build/tests/windows/vurn-windows-probe.exe
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for program in vurn-calibration.exe vurn-sim.exe vurn-cal.exe; do
    details=$(wine "$probe" version "$build/$program" | tr -d '\r') || fail "$program: no version resource"
    for line in "FileVersion $version" "ProductVersion $version" "ProductName VURN Calibration"; do
        grep -qx "$line" <<<"$details" || fail "$program: no \"$line\" in: $details"
    done
    grep -q '^FileDescription [^-]' <<<"$details" || fail "$program: no description: $details"
    grep -qx 'Icons 0' <<<"$details" && fail "$program: no icon"
done

step "unit tests under Wine"
# The first program starts Wine's server (seconds, more than a test list may
# take); later ones find it running.
wine "$build/vurn-cal.exe" --help >/dev/null
# Each test program runs once with all its cases: a Wine start per case, as
# ctest would make, costs far more than the cases themselves.
for program in $(find "$build/tests" -name '*_tests.exe' | sort); do
    (cd "$(dirname "$program")" && wine "$program" --gtest_brief=1) || fail "$(basename "$program")"
done

# Starts vurn-sim.exe in `dir` on `port` (0: any), with further options if
# given, and sets `port`.
sim_pid=""
start_sim() {
    local dir=$1
    rm -f "$dir/port.txt"
    (cd "$dir" && exec "$top/scripts/wine-run.sh" "$build/vurn-sim.exe" --port "$2" --port-file port.txt \
        --store calibrations.txt "${@:3}" </dev/null >sim.log 2>&1) &
    sim_pid=$!
    for _ in $(seq 150); do [ -s "$dir/port.txt" ] && break; sleep 0.2; done
    [ -s "$dir/port.txt" ] || fail "vurn-sim.exe did not start: $(cat "$dir/sim.log")"
    port=$(tr -d '\r\n' <"$dir/port.txt")
}
stop_sim() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
}

step "vurn-cal.exe: backup, change, undo"
cal=$work/cal
mkdir -p "$cal"
cp "$top/demo/demo_ObjectNames.txt" "$cal/"
start_sim "$cal" 0
vurn_cal() { (cd "$cal" && wine "$build/vurn-cal.exe" --port "$port" "$@"); }
values() { tr -d '\r' <"$1" | awk '!/^#/ && NF { print $1, $2, $3, $4 }'; }
printf '0x12305300 100 900 -\n0x12305400 -500 480 3\n' >"$cal/first.txt"
vurn_cal restore first.txt >/dev/null
vurn_cal backup backup1.txt >/dev/null
[ "$(values "$cal/backup1.txt")" = "$(values "$cal/first.txt")" ] || fail "the backup differs from what was restored"
sed 's/^0x12305300 *100 /0x12305300 150 /' "$cal/backup1.txt" >"$cal/changed.txt"
vurn_cal restore changed.txt >/dev/null
vurn_cal backup backup2.txt >/dev/null
values "$cal/backup2.txt" | grep -q '^0x12305300 150 900 ' || fail "the change was not stored: $(cat "$cal/backup2.txt")"
# The change's undo file, written before it stored anything, brings the
# first values back.
undo=$(cd "$cal" && ls changed.undo-*.cal 2>/dev/null | head -n1)
[ -n "$undo" ] || fail "restore wrote no undo file: $(ls "$cal")"
vurn_cal restore "$undo" >/dev/null
vurn_cal backup backup3.txt >/dev/null
[ "$(values "$cal/backup3.txt")" = "$(values "$cal/backup1.txt")" ] || fail "the undo file did not bring the first values back"
grep -q '0x12305300' "$cal/calibrations.txt" || fail "the stand-in's store holds nothing"

step "vurn-cal.exe: restore and backup against each of vurn-sim.exe's variants"
# What each variant must show, as the Linux table (tests/cli/VariantsTest.cpp)
# says: the restore's exit status and the minimums of 0x12305300 and
# 0x12305400 that a backup then holds; a server that keeps no store holds
# nothing, and restore says what was not stored. The cells Linux lists as
# open (first-zero, first-range: vurn-cal takes the state answer's first
# value as the minimum) are skipped here too.
stop_sim
for row in ":0:100 -500" "on-change:0:100 -500" "reversed:0:100 -500" "stem-late:0:100 -500" \
    "range-first:0:100 -500" "split:0:100 -500" "batch:0:100 -500" "no-store:1:"; do
    variant=${row%%:*} rest=${row#*:}
    expected_status=${rest%%:*} expected=${rest#*:}
    dir=$work/variant-${variant:-default}
    mkdir -p "$dir"
    cp "$cal/first.txt" "$dir/"
    start_sim "$dir" 0 ${variant:+--behave "$variant"}
    status=0
    (cd "$dir" && wine "$build/vurn-cal.exe" --port "$port" restore first.txt >restore.log 2>&1) || status=$?
    [ "$status" = "$expected_status" ] ||
        fail "--behave $variant: restore ended with $status, not $expected_status: $(cat "$dir/restore.log")"
    if [ -z "$expected" ]; then
        grep -q '0x12305300 .*not stored' "$dir/restore.log" ||
            fail "--behave $variant: restore did not say what was not stored: $(cat "$dir/restore.log")"
    fi
    (cd "$dir" && wine "$build/vurn-cal.exe" --port "$port" backup backup.txt >/dev/null 2>&1) || true
    minimums=""
    [ -f "$dir/backup.txt" ] && minimums=$(values "$dir/backup.txt" | awk '{ printf "%s%s", sep, $2; sep = " " }')
    [ "$minimums" = "$expected" ] || fail "--behave $variant: the backup holds minimums \"$minimums\", not \"$expected\""
    stop_sim
    echo "test-windows: --behave ${variant:-(none)}: restore $status, backup minimums ${minimums:-none}"
done
echo "test-windows: --behave first-zero, first-range: skipped, open on Linux too"
start_sim "$cal" 0

step "vurn-cal.exe: paths and names beyond ASCII"
# A folder such as a user's own (C:\Users\Jürgen): backup to it, restore from
# it, the undo file beside the restored one, a names file there, and a name
# outside ASCII written as the same bytes into the file and into a pipe.
folder="Kalibrierung öß€"
mkdir -p "$cal/$folder"
printf '0x12305300 Höhenruder ß €\r\n' >"$cal/$folder/Namen öß€.txt"
names="$folder/Namen öß€.txt"
vurn_cal --names "$names" backup "$folder/Sicherung März.cal" >/dev/null || fail "backup into $folder"
grep -q '^0x12305300 .*Höhenruder ß €' "$cal/$folder/Sicherung März.cal" ||
    fail "the backup lacks the name: $(cat "$cal/$folder/Sicherung März.cal")"
vurn_cal --names "$names" list >"$cal/list.txt" || fail "list with the names in $folder"
grep -q 'Höhenruder ß €' "$cal/list.txt" || fail "the list lacks the name as UTF-8: $(cat "$cal/list.txt")"
sed 's/^0x12305300 *100 /0x12305300 160 /' "$cal/$folder/Sicherung März.cal" >"$cal/$folder/geändert.cal"
vurn_cal restore "$folder/geändert.cal" >/dev/null || fail "restore from $folder"
vurn_cal backup check.txt >/dev/null
values "$cal/check.txt" | grep -q '^0x12305300 160 900 ' || fail "the change from $folder was not stored"
ls "$cal/$folder" | grep -q '^geändert.*undo' || fail "no undo file in $folder: $(ls "$cal/$folder")"

step "vurn-cal.exe: /? and device names"
help=$(cd "$cal" && wine "$build/vurn-cal.exe" '/?') || fail "vurn-cal /? failed"
grep -q '^Usage:' <<<"$help" || fail "vurn-cal /? said: $help"
out=$(vurn_cal backup NUL 2>&1) && fail "a backup to NUL succeeded"
grep -q 'cannot write NUL: not a regular file' <<<"$out" || fail "a backup to NUL said: $out"

step "vurn-cal.exe: file errors in Windows' words, whole in a console window"
# The system's own message for the error, from its message table (path or
# file not found, whichever this Windows gives).
out=$(vurn_cal restore 'C:\nowhere\x.cal' 2>&1) && fail "a restore from C:\nowhere succeeded"
said=""
for code in 2 3; do
    words=$(wine "$probe" message "$code" | tr -d '\r' | sed 's/[. ]*$//')
    grep -qF "cannot read C:\nowhere\x.cal: $words" <<<"$out" && said=$words
done
[ -n "$said" ] || fail "a missing file said: $out"
grep -q 'No such file or directory' <<<"$out" && fail "a missing file said: $out"
# In a console (a terminal of its own: script), through cmd as a user types
# it: the name outside ASCII reaches the screen whole.
exe="Z:$(tr / '\\' <<<"$build/vurn-cal.exe")"
mkdir -p "$cal/müller"
console=$(cd "$cal" && script -qec "$top/scripts/wine-run.sh cmd /c '$exe' restore 'müller\fehlt.cal'" /dev/null |
    tr -d '\r' | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g') || true
grep -qF 'cannot read müller\fehlt.cal: ' <<<"$console" || fail "in a console window the error read: $console"
echo "test-windows: in a console window: $(grep -F 'müller' <<<"$console")"
stop_sim

if [ -x "$build/vurn-calibration.exe" ]; then
    step "vurn-calibration.exe against vurn-sim.exe, from the keyboard"
    "$top/scripts/test-windows-gui.sh" "$build" "$work/gui"
fi

step "the installer, silently and page by page; the stand-in it installs"
VURN_WINDOWS_PROBE=$probe "$top/scripts/test-windows-installer.sh" "$installer" "$work/installer"
echo "test-windows: all passed"
