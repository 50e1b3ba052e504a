#!/bin/bash
# Installs the package that `make package` built, checks that the menu
# entry's program, icon and working directory are there, that the installed
# vurn-sim serves its demo and that the installed tool connects to it on a
# display of its own, then removes the package.
# Usage: scripts/check-package.sh vurn-calibration_VERSION_ARCH.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=10

# The tool connects to the fixed port 21843, which may be taken on a shared
# machine: the run goes into a network namespace of its own where one can be
# made. Called again inside it as: check-package.sh --run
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
    # The desktop entry's program, in its working directory.
    status=0
    (cd "$2" && "$top/tests/support/run-on-own-display.sh" timeout "$seconds" "$3") || status=$?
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
    echo "check-package: the installed tool connected to the installed vurn-sim"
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
path=$(field Path)
icon=$(field Icon)
test -x "$exec" || { echo "check-package: Exec=$exec is not installed" >&2; exit 1; }
test -f "$path/demo_ObjectNames.txt" || { echo "check-package: Path=$path holds no names file" >&2; exit 1; }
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
"${isolate[@]}" "$0" --run "$path" "$exec"
