#!/bin/bash
# The window under Wine and Xvfb, as a person uses it: vurn-calibration.exe
# starts beside the demo's names file, connects to vurn-sim.exe on the
# default port, fills its list with the demo's names, and a two-point input
# is calibrated from the keyboard (Home, Enter, then Enter through the
# wizard). The stand-in's store file must then hold the calibration.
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

# A window manager gives the window the keyboard's focus, as on a desktop.
openbox >/dev/null 2>&1 &
pids+=($!)
cd "$work"
"$top/scripts/wine-run.sh" "$build/vurn-sim.exe" --store calibrations.txt --port-file port.txt \
    </dev/null >sim.log 2>&1 &
pids+=($!)
for _ in $(seq 150); do [ -s port.txt ] && break; sleep 0.2; done
[ -s port.txt ] || fail "vurn-sim.exe did not start: $(cat sim.log)"

"$top/scripts/wine-run.sh" "$build/vurn-calibration.exe" >app.log 2>&1 &
pids+=($!)
window=""
for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --name '^VURN Calibration' 2>/dev/null | head -n1) && [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no window VURN Calibration: $(cat app.log)"
# The list fills from the server's answers.
sleep "${VURN_GUI_SETTLE:-4}"
shot list
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"

# The first row, then the wizard, one page after the other.
xdotool key --delay 200 Home Return
sleep 2
shot wizard-start
wizard=$(xdotool search --onlyvisible --name 'Calibrat' 2>/dev/null | grep -v "^$window\$" | head -n1 || true)
[ -n "$wizard" ] || fail "no wizard came up"
for page in 1 2 3 4; do
    xdotool key --delay 200 Return
    sleep 1.5
    shot "wizard-$page"
    xdotool search --onlyvisible --name 'Calibrat' 2>/dev/null | grep -qv "^$window\$" || break
done
for _ in $(seq 50); do grep -qi '^0x1230' calibrations.txt 2>/dev/null && break; sleep 0.2; done
grep -qi '^0x1230' calibrations.txt || fail "nothing was stored: $(cat calibrations.txt 2>/dev/null)"
shot stored
echo "test-windows-gui: list filled, calibration stored: $(grep -i '^0x1230' calibrations.txt)"
