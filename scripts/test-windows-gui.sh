#!/bin/bash
# The window under Wine and Xvfb, as a person uses it. First against
# vurn-sim.exe: vurn-calibration.exe starts beside the demo's names file,
# connects on the default port, fills its list with the demo's names, and a
# two-point input is calibrated from the keyboard (Home, Enter, then Enter
# through the wizard); the stand-in's store file must then hold the
# calibration. Meanwhile the status bar's own control must hold "Connected
# to: ..." and the server's version, and "Not Connected" once the stand-in
# is gone. Then against scripts/wire-peer.py, a server that shares no code
# with the project: the opening requests must come byte for byte, a state
# query for each calibratable object, and Home, Enter, Escape must start an
# input's run and end it without storing anything. Last, the window at
# 144 DPI must open half as large again as at 96 DPI.
# Screenshots are kept in WORK_DIR. Needs port 21843 free (test-windows.sh
# runs it in a network namespace of its own). WINEPREFIX names the Wine folder.
#
# Usage: scripts/test-windows-gui.sh BUILD_DIR WORK_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
work=$2
: "${WINEPREFIX:?}"
rm -rf "$work"
mkdir -p "$work"
cp "$top/demo/demo_ObjectNames.txt" "$work/"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
fail() {
    echo "test-windows-gui: FAILED: $*" >&2
    shot failed
    exit 1
}
shot() { import -window root "$work/$1.png" 2>/dev/null || true; }
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    /usr/lib/wine/wineserver64 -k 2>/dev/null || true
}
trap cleanup EXIT
# Wine programs that ran before, on another display or none, may have left
# their desktop process running: the window would go there and never show.
/usr/lib/wine/wineserver64 -k 2>/dev/null || true
/usr/lib/wine/wineserver64 -w 2>/dev/null || true

# A window manager gives the window the keyboard's focus, as on a desktop.
openbox >/dev/null 2>&1 &
pids+=($!)
cd "$work"
"$top/scripts/wine-run.sh" "$build/vurn-sim.exe" --store calibrations.txt --port-file port.txt \
    </dev/null >sim.log 2>&1 &
pids+=($!)
for _ in $(seq 150); do [ -s port.txt ] && break; sleep 0.2; done
[ -s port.txt ] || fail "vurn-sim.exe did not start: $(cat sim.log)"

# Starts the tool and waits for its window; sets `window` and `tool_pid`.
start_tool() {
    "$top/scripts/wine-run.sh" "$build/vurn-calibration.exe" >"$1" 2>&1 &
    tool_pid=$!
    pids+=($tool_pid)
    window=""
    # Wine's first start of a fresh build can take half a minute on a busy machine.
    for _ in $(seq 450); do
        window=$(xdotool search --onlyvisible --name '^VURN Calibration' 2>/dev/null | head -n1) && [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || fail "no window VURN Calibration: $(cat "$1"); windows: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' '|'); Wine's programs: $(ps -eo args | grep -i '\.exe' | grep -v grep | tr '\n' '|')"
    # The list fills from the server's answers.
    sleep "${VURN_GUI_SETTLE:-4}"
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
}
# What the status bar's own control holds, one field a line: what the user
# sees, not the toolkit's copy.
status_text() {
    "$top/scripts/wine-run.sh" "$build/tests/windows/vurn-windows-probe.exe" status "VURN Calibration Dialog" \
        2>/dev/null | tr -d '\r'
}
# Waits until status field FIELD (1, 2) matches PATTERN.
wait_status() {
    for _ in $(seq 50); do
        status_text | sed -n "$1p" | grep -q "$2" && return 0
        sleep 0.2
    done
    fail "status field $1 is not $2 but: $(status_text | tr '\n' '|')"
}
# The window's width and height in pixels.
window_size() { xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: *//p'; }
wizard_window() { xdotool search --onlyvisible --name 'Calibrat' 2>/dev/null | grep -v "^$window\$" | head -n1 || true; }

start_tool app.log
shot list
wait_status 1 '^Connected to: '
wait_status 2 '^VURN V[0-9]'
size96=$(window_size)
echo "test-windows-gui: status bar: $(status_text | tr '\n' '|'), window at 96 DPI: $size96"

# The first row, then the wizard, one page after the other.
xdotool key --delay 200 Home Return
sleep 2
shot wizard-start
[ -n "$(wizard_window)" ] || fail "no wizard came up"
for page in 1 2 3 4; do
    xdotool key --delay 200 Return
    sleep 1.5
    shot "wizard-$page"
    [ -n "$(wizard_window)" ] || break
done
for _ in $(seq 50); do grep -qi '^0x1230' calibrations.txt 2>/dev/null && break; sleep 0.2; done
grep -qi '^0x1230' calibrations.txt || fail "nothing was stored: $(cat calibrations.txt 2>/dev/null)"
shot stored
echo "test-windows-gui: list filled, calibration stored: $(grep -i '^0x1230' calibrations.txt)"

# The server goes away: the status bar says so.
kill "${pids[1]}" 2>/dev/null || true
wait "${pids[1]}" 2>/dev/null || true
wait_status 1 '^Not Connected$'
shot not-connected

# The same program against a server of other making.
kill "$tool_pid" 2>/dev/null || true
wait "$tool_pid" 2>/dev/null || true
python3 "$top/scripts/wire-peer.py" 21843 peer.log 120 >peer.out 2>&1 &
pids+=($!)
sleep 0.5
start_tool app-peer.log
shot peer-list
# The version, names stem, object list and register requests, back to back.
opening=$(head -n4 peer.log | awk '{ printf "%s", $3 }')
[ "$opening" = "0301000403020004020100080000000001030004" ] ||
    fail "the opening requests were $(head -n4 peer.log)"
for id in 12305300 12305400 12384200; do
    grep -q "^0503 $id " peer.log || fail "no state query for 0x$id: $(cat peer.log)"
done
grep -q "^0505 12384200 " peer.log || fail "no output range query for the servo gauge: $(cat peer.log)"
xdotool key --delay 200 Home Return
sleep 2
shot peer-wizard
[ -n "$(wizard_window)" ] || fail "no wizard came up against the other server"
grep -q "^0101 12305300 " peer.log || fail "the run did not start the input: $(tail -n5 peer.log)"
xdotool key Escape
for _ in $(seq 50); do grep -q "^0102 12305300 " peer.log && break; sleep 0.2; done
# The run's own messages: from its begin to the re-read of the list.
start=$(grep -n "^0101 12305300 " peer.log | head -n1 | cut -d: -f1)
run=$(sed -n "$((start - 1)),\$p" peer.log | head -n5 | awk '{ printf "%s ", $1 }')
[ "$run" = "0501 0101 0102 0502 0201 " ] || fail "the run against the other server went: $run"
grep -q "^0504 " peer.log && fail "a calibration was stored though the wizard was cancelled"
shot peer-cancelled
echo "test-windows-gui: against another server: opening sequence, state queries, run started and ended"

# At 150 % (144 DPI) the window opens one and a half times as large as at
# 100 %, where it opens 400 x 300 pixels or more: its sizes are logical.
kill "$tool_pid" 2>/dev/null || true
wait "$tool_pid" 2>/dev/null || true
set_dpi() {
    "$top/scripts/wine-run.sh" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
        >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    /usr/lib/wine/wineserver64 -w 2>/dev/null || true
}
set_dpi 144
trap 'set_dpi 96; cleanup' EXIT
start_tool app-144.log
shot dpi-144
size=$(window_size)
# Half as large again, give or take what the frame's edges do not scale by.
[ $((${size%x*} * 100)) -ge $((${size96%x*} * 145)) ] && [ $((${size#*x} * 100)) -ge $((${size96#*x} * 145)) ] ||
    fail "at 144 DPI the window opened at $size, at 96 DPI at $size96"
echo "test-windows-gui: at 144 DPI the window opens at $size"
