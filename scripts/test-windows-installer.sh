#!/bin/bash
# The Windows installer under Wine, as a user meets it. Silently first:
# what it put where (programs, demo data, README, the Start-menu entries and
# the folder they start in). The programs' folder is then made read-only, as
# it is for a standard user: the stand-in started from its Start-menu entry,
# and by a double-click in the programs' folder, keeps its store in the work
# folder; Ctrl+C and the close button of its console window end it at once,
# its lock removed. The uninstaller removes everything but what the user
# made, in the registry neither. Then interactively at 96 and 144 DPI, each
# page shot: the product's branding, a finish page that offers to run the
# tool and does, the tool's About box naming the README; and once more with
# the work folder's names file edited, which the uninstaller must keep.
# Screenshots are kept in WORK_DIR. WINEPREFIX names the Wine folder; needs a
# display (test-windows.sh gives one) and, to make the programs' folder
# read-only, root in a mount namespace of its own (it makes one).
#
# Usage: scripts/test-windows-installer.sh INSTALLER WORK_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
installer=$1
work=$2
: "${WINEPREFIX:?}"
: "${DISPLAY:?}"
# The read-only mount must be seen by Wine's server, which opens the files:
# every Wine process of the run starts inside the namespace.
if [ -z "${VURN_OWN_MOUNTS:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "test-windows-installer: needs root for its mount namespace" >&2; exit 1; }
    /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    /usr/lib/wine/wineserver64 -w 2>/dev/null || true
    exec env VURN_OWN_MOUNTS=1 unshare -m "$0" "$@"
fi
mkdir -p "$work"
export WINEDEBUG=-all
wine() { "$top/scripts/wine-run.sh" "$@"; }
shot() { import -window root "$work/$1.png" 2>/dev/null || true; }
fail() {
    echo "test-windows-installer: FAILED: $*" >&2
    shot failed
    exit 1
}
pids=()
drive=$WINEPREFIX/drive_c
program_dir="$drive/Program Files/VURN Calibration"
cleanup() {
    umount "$drive/Program Files" 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    /usr/lib/wine/wineserver64 -k 2>/dev/null || true
}
trap cleanup EXIT
[ -f "$installer" ] || fail "no installer $installer"
# What Windows shows in a window's controls, read by the build's probe.
probe=${VURN_WINDOWS_PROBE:?the path of vurn-windows-probe.exe in the build}
# A window manager: keys go to the window that has the focus, and the close
# button asks the window to close, as on a desktop.
openbox >/dev/null 2>&1 &
pids+=($!)

# Waits for a visible window whose title matches PATTERN; prints its id.
wait_window() {
    local window=""
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) && [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || fail "no window $1; windows: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"
    echo "$window"
}
# Waits until no window matches PATTERN; false after SECONDS.
window_gone() {
    for _ in $(seq $(($2 * 5))); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.2
    done
    return 1
}
uninstall() {
    wine "$program_dir/Uninstall.exe" /S
    /usr/lib/wine/wineserver64 -w
    # The uninstaller copies itself away and removes the folder from there.
    for _ in $(seq 50); do [ -e "$program_dir" ] || break; sleep 0.2; done
    [ ! -e "$program_dir" ] || fail "left behind: $(find "$program_dir")"
}

wine "$installer" /S
# The installer's children (none expected) end too.
/usr/lib/wine/wineserver64 -w

for file in bin/vurn-calibration.exe bin/vurn-sim.exe bin/vurn-cal.exe demo/installation.txt \
    demo/demo_ObjectNames.txt README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt Uninstall.exe; do
    [ -f "$program_dir/$file" ] || fail "$file was not installed: $(find "$drive/Program Files" -maxdepth 3)"
done
# The README is the Windows user's: every line ends in CR LF, and it knows
# nothing of make or Debian.
readme=$program_dir/README.txt
[ "$(grep -c $'\r$' "$readme")" -eq "$(wc -l <"$readme")" ] || fail "README.txt has lines without CR LF"
grep -qiE '\bmake\b|debian|\.\/|sudo' "$readme" && fail "README.txt speaks of Linux: $(grep -iE '\bmake\b|debian|sudo' "$readme")"
grep -q 'VURN Stand-in Server' "$readme" || fail "README.txt does not say how to start the stand-in"

# Everyone's Start menu and Documents with an installation for all users,
# the user's own otherwise.
menu=$(find "$drive" -type d -path '*Start Menu/Programs/VURN Calibration' | head -n1)
[ -n "$menu" ] || fail "no Start-menu folder VURN Calibration"
entries=$(cd "$menu" && ls | sort | tr '\n' '|')
[ "$entries" = "Uninstall VURN Calibration.lnk|VURN Calibration.lnk|VURN Stand-in Server.lnk|" ] ||
    fail "the Start menu holds $entries"
work_folder=$(find "$drive" -type d -path '*Documents/VURN Calibration' | head -n1)
[ -n "$work_folder" ] || fail "no work folder VURN Calibration in Documents"
[ -f "$work_folder/demo_ObjectNames.txt" ] || fail "the work folder has no demo names file"
# A shortcut holds its paths as UTF-16: the target and the folder it starts in.
for entry in "VURN Calibration:vurn-calibration.exe" "VURN Stand-in Server:vurn-sim.exe"; do
    strings -el "$menu/${entry%%:*}.lnk" >"$work/shortcut.txt"
    grep -qi "Program Files\\\\VURN Calibration\\\\bin\\\\${entry#*:}" "$work/shortcut.txt" ||
        fail "${entry%%:*} does not start ${entry#*:}: $(cat "$work/shortcut.txt")"
    grep -qi 'Documents\\VURN Calibration$' "$work/shortcut.txt" ||
        fail "${entry%%:*} does not start in the work folder: $(cat "$work/shortcut.txt")"
done

# A standard user cannot write the programs' folder.
mount --bind "$drive/Program Files" "$drive/Program Files"
mount -o remount,ro,bind "$drive/Program Files"
touch "$program_dir/bin/probe" 2>/dev/null && fail "the programs' folder did not become read-only"

cal() { (cd "$work" && wine "$program_dir/bin/vurn-cal.exe" --timeout 2 "$@"); }
# The minimum the stand-in on the default port holds for 0x12305300, once
# it answers.
stored_minimum() {
    for _ in $(seq 50); do
        cal backup - 2>"$work/cal.log" | tr -d '\r' | awk '$1 == "0x12305300" { print $2 }' && return 0
        sleep 0.4
    done
    fail "vurn-cal could not reach the stand-in: $(cat "$work/cal.log")"
}
# Stores 0x12305300 MIN..900 through vurn-cal.exe.
store_through_cal() {
    printf '0x12305300 %s 900 -\n' "$1" >"$work/restore.cal"
    cal restore restore.cal >"$work/cal.log" 2>&1 || fail "vurn-cal could not store: $(cat "$work/cal.log")"
}
# The stand-in ends at once, its lock removed and the store kept.
check_ended() {
    window_gone 'VURN Stand-in Server' 5 || fail "the stand-in's console is still open after $1"
    for _ in $(seq 25); do [ -e "$work_folder/vurn-sim-calibrations.txt.lock" ] || break; sleep 0.2; done
    [ ! -e "$work_folder/vurn-sim-calibrations.txt.lock" ] || fail "$1 left the lock file"
    grep -qi '^0x12305300 ' "$work_folder/vurn-sim-calibrations.txt" ||
        fail "the work folder's store lacks what was stored: $(ls -A "$work_folder")"
    echo "test-windows-installer: $1 ended the stand-in at once, its lock removed"
}

# From its Start-menu entry: a console window of its own, titled, in the
# work folder.
wine start /unix "$menu/VURN Stand-in Server.lnk"
sim_window=$(wait_window '^VURN Stand-in Server, port 21843$')
minimum=$(stored_minimum)
[ -z "$minimum" ] || fail "a new work folder's stand-in holds 0x12305300 at $minimum"
store_through_cal 111
sleep 1
shot stand-in-console-96
xdotool windowactivate --sync "$sim_window" 2>/dev/null || xdotool windowfocus --sync "$sim_window"
xdotool key ctrl+c
check_ended "Ctrl+C"

# A double-click on vurn-sim.exe in the programs' folder starts it there:
# it stores in the work folder all the same.
wine start /d 'C:\Program Files\VURN Calibration\bin' /unix "$program_dir/bin/vurn-sim.exe"
sim_window=$(wait_window '^VURN Stand-in Server, port 21843$')
minimum=$(stored_minimum)
[ "$minimum" = 111 ] || fail "started in the programs' folder, the stand-in holds ${minimum:-nothing}, not what the work folder's store holds"
store_through_cal 222
xdotool windowactivate --sync "$sim_window" 2>/dev/null || xdotool windowfocus --sync "$sim_window"
# A half-typed command does not hold it up.
xdotool type --delay 50 'hol'
xdotool key alt+F4
check_ended "the close button"

# What an earlier version's stand-in left in the programs' folder, the
# uninstaller removes too.
umount "$drive/Program Files"
printf '0x12305300 1 2 3\n' >"$program_dir/bin/vurn-sim-calibrations.txt"
printf '42\n' >"$program_dir/bin/vurn-sim-calibrations.txt.lock"
uninstall
[ ! -e "$menu" ] || fail "the Start-menu folder is left: $(ls "$menu")"
# The work folder keeps what the user made: the stand-in's calibrations.
left=$(ls -A "$work_folder" | tr '\n' '|')
[ "$left" = "vurn-sim-calibrations.txt|" ] || fail "the work folder holds $left"
rm -r "$work_folder"
# Wine writes its registry to these files when its server ends.
keys=$(grep -h '^\[.*VURN Calibration' "$WINEPREFIX"/*.reg || true)
[ -z "$keys" ] || fail "registry keys are left: $keys"
echo "test-windows-installer: installed, Start menu and work folder right, the stand-in stored in the work folder, uninstalled cleanly"

set_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    /usr/lib/wine/wineserver64 -w 2>/dev/null || true
}
# The installer as a user goes through it, from the keyboard, each page
# shot; the finish page starts the tool, whose About box is shot too.
interactive_install() {
    local dpi=$1
    wine "$installer" >/dev/null 2>&1 &
    pids+=($!)
    local setup
    setup=$(wait_window 'VURN Calibration.*Setup')
    sleep 1
    texts=$(wine "$probe" texts "$(xdotool getwindowname "$setup")" | tr -d '\r')
    grep -q 'Nullsoft' <<<"$texts" && fail "the installer shows the NSIS brand: $texts"
    grep -q '^VURN Calibration [0-9.]\+ *$' <<<"$texts" || fail "no branding text VURN Calibration VERSION: $texts"
    # Welcome, licence, installation options, folder, Start menu; the
    # pages are passed with Enter until the finish page shows.
    for page in 1 2 3 4 5 6 7 8; do
        xdotool windowactivate --sync "$setup" 2>/dev/null || true
        shot "installer-$dpi-page$page"
        texts=$(wine "$probe" texts "$(xdotool getwindowname "$setup" 2>/dev/null)" | tr -d '\r')
        grep -qx 'Run VURN Calibration' <<<"$texts" && break
        xdotool key Return
        sleep 2
    done
    grep -qx 'Run VURN Calibration' <<<"$texts" || fail "no finish page offering to run the tool: $texts"
    grep -qx 'Show the README' <<<"$texts" || fail "the finish page does not offer the README: $texts"
    shot "installer-$dpi-finish"
    xdotool key Return
    local tool
    tool=$(wait_window '^VURN Calibration Dialog$')
    sleep 2
    xdotool windowactivate --sync "$tool" 2>/dev/null || true
    xdotool key alt+h
    sleep 0.5
    xdotool key a
    local about
    about=$(wait_window '^About VURN Calibration$')
    sleep 1
    shot "about-$dpi"
    texts=$(wine "$probe" texts "About VURN Calibration" | tr -d '\r')
    grep -q 'Manual: C:\\Program Files\\VURN Calibration\\README.txt' <<<"$texts" ||
        fail "the About box does not name the README: $texts"
    xdotool key Return
    xdotool windowactivate --sync "$tool" 2>/dev/null || true
    xdotool key alt+x
    window_gone '^VURN Calibration Dialog$' 10 || fail "the tool did not end"
    # The stand-in's console at this DPI.
    wine start /unix "$menu/VURN Stand-in Server.lnk"
    sim_window=$(wait_window '^VURN Stand-in Server, port 21843$')
    sleep 1
    shot "stand-in-console-$dpi"
    xdotool windowactivate --sync "$sim_window" 2>/dev/null || true
    xdotool key ctrl+c
    window_gone 'VURN Stand-in Server' 5 || fail "the stand-in did not end at $dpi DPI"
}

interactive_install 96
[ -f "$work_folder/demo_ObjectNames.txt" ] || fail "the second install gave the work folder no names file"
printf '0x12305300 Throttle, named by the user\r\n' >>"$work_folder/demo_ObjectNames.txt"
cp "$work_folder/demo_ObjectNames.txt" "$work/edited.txt"
uninstall
cmp -s "$work/edited.txt" "$work_folder/demo_ObjectNames.txt" ||
    fail "the edited names file was not kept as it was: $(ls -l "$work_folder" 2>&1)"
rm -r "$work_folder"

set_dpi 144
trap 'set_dpi 96; cleanup' EXIT
interactive_install 144
uninstall
rm -rf "$work_folder"
echo "test-windows-installer: pages, finish page, the tool it runs and its About box at 96 and 144 DPI, shots in $work"
echo "test-windows-installer: an edited names file kept by the uninstaller"
