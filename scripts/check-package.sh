#!/bin/bash
# Installs the package that `make package` built, checks that the menu
# entry's program and icon are there, that the installed vurn-sim serves its
# demo and that the menu entry starts the installed tool, on a display of its
# own, in the user's work folder (made on first start with the demo's names
# file, kept as the user left it after) and connected to the stand-in; then
# removes the package.
# Usage: scripts/check-package.sh vurn-calibration_VERSION_ARCH.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=10

# The tool connects to the fixed port 21843, which may be taken on a shared
# machine: the run goes into a network namespace of its own where one can be
# made. Called again inside it as: check-package.sh --run EXEC
if [ "${1:-}" = "--run" ]; then
    ip link set lo up 2>/dev/null || true
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cd "$work"
    /usr/bin/vurn-sim --verbose --trace </dev/null >sim.log 2>&1 &
    sim=$!
    for _ in $(seq 100); do
        grep -q "listening on" sim.log && break
        kill -0 "$sim" 2>/dev/null || break
        sleep 0.1
    done
    # The desktop entry's program, for a user who has never started it.
    export HOME=$work/home
    unset XDG_CONFIG_HOME
    mkdir -p "$HOME"
    folder="$HOME/Documents/VURN Calibration"
    status=0
    "$top/tests/support/run-on-own-display.sh" timeout "$seconds" \
        sh -c 'echo $$ >"$0"; exec "$1"' "$work/tool.pid" "$2" &
    runner=$!
    # The script hands over to the tool in the same process.
    cwd="" program=""
    for _ in $(seq 100); do
        pid=$(cat "$work/tool.pid" 2>/dev/null || true)
        if [ -n "$pid" ]; then
            program=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
            cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null || true)
            [ "$program" = /usr/bin/vurn-calibration ] && break
        fi
        sleep 0.1
    done
    wait "$runner" || status=$?
    [ "$program" = /usr/bin/vurn-calibration ] ||
        { echo "check-package: the menu entry did not start the tool: $program" >&2; exit 1; }
    [ "$cwd" = "$folder" ] ||
        { echo "check-package: the tool started in $cwd, not in the work folder $folder" >&2; exit 1; }
    cmp -s /usr/share/vurn-calibration/demo_ObjectNames.txt "$folder/demo_ObjectNames.txt" ||
        { echo "check-package: the work folder got no demo names file: $(ls -A "$folder")" >&2; exit 1; }
    # A folder that is there is the user's: nothing in it is replaced, and a
    # names file the user removed does not come back.
    printf '0x12305300 Throttle, named by the user\n' >>"$folder/demo_ObjectNames.txt"
    cp "$folder/demo_ObjectNames.txt" "$work/edited.txt"
    HOME=$work/home timeout 1 "$2" >/dev/null 2>&1 || true
    cmp -s "$work/edited.txt" "$folder/demo_ObjectNames.txt" ||
        { echo "check-package: a second start changed the work folder's names file" >&2; exit 1; }
    kill "$sim" 2>/dev/null || true
    sim_status=0
    wait "$sim" || sim_status=$?
    cat sim.log
    # 124: still running when the time-out stopped it, as it should be.
    [ "$status" -eq 124 ] || { echo "check-package: the tool ended with status $status" >&2; exit 1; }
    [ "$sim_status" -eq 0 ] || { echo "check-package: vurn-sim ended with status $sim_status" >&2; exit 1; }
    grep -q "^client .* connected" sim.log || { echo "check-package: the tool did not connect" >&2; exit 1; }
    # It asks about each calibratable object once it has the object list.
    grep -q "^<- .* MsgCalStateRequest " sim.log || { echo "check-package: the tool did not read the object list" >&2; exit 1; }
    echo "check-package: the menu entry started the installed tool in $folder; it connected to the installed vurn-sim"
    exit 0
fi

deb=${1:?usage: check-package.sh FILE.deb}
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo dpkg -i "$deb"
trap '$sudo dpkg --purge vurn-calibration' EXIT

/usr/bin/vurn-sim --version
man_dir=/usr/share/man/man1
test -f "$man_dir/vurn-calibration.1.gz"
test -f "$man_dir/vurn-sim.1.gz"

entry=/usr/share/applications/org.vurn.Calibration.desktop
desktop-file-validate "$entry"
field() { sed -n "s/^$1=//p" "$entry"; }
exec=$(field Exec)
icon=$(field Icon)
test -x "$exec" || { echo "check-package: Exec=$exec is not installed" >&2; exit 1; }
test -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ||
    { echo "check-package: Icon=$icon is not installed" >&2; exit 1; }

isolate=()
if command -v ip >/dev/null; then
    if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
        isolate=(unshare -n)
    elif unshare -rn true 2>/dev/null; then
        isolate=(unshare -rn)
    fi
fi
"${isolate[@]}" "$0" --run "$exec"
