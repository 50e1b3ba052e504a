#!/bin/bash
# Installs the Windows installer silently under Wine, checks what it put
# where (programs, demo data, the Start-menu shortcut and the folder it
# starts the tool in), uninstalls it silently and checks that nothing is
# left, in the registry neither. Then once more with the work folder's names
# file edited: the uninstaller must keep it as it is.
# WINEPREFIX names the Wine folder to install into.
#
# Usage: scripts/test-windows-installer.sh INSTALLER WORK_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
installer=$1
work=$2
mkdir -p "$work"
: "${WINEPREFIX:?}"
export WINEDEBUG=-all
wine() { "$top/scripts/wine-run.sh" "$@"; }
fail() {
    echo "test-windows-installer: FAILED: $*" >&2
    exit 1
}
[ -f "$installer" ] || fail "no installer $installer"

drive=$WINEPREFIX/drive_c
program_dir="$drive/Program Files/VURN Calibration"
wine "$installer" /S
# The installer's children (none expected) end too.
/usr/lib/wine/wineserver64 -w

for file in bin/vurn-calibration.exe bin/vurn-sim.exe bin/vurn-cal.exe demo/installation.txt \
    demo/demo_ObjectNames.txt README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt Uninstall.exe; do
    [ -f "$program_dir/$file" ] || fail "$file was not installed: $(find "$drive/Program Files" -maxdepth 3)"
done

# Everyone's Start menu and Documents with an installation for all users,
# the user's own otherwise.
shortcut=$(find "$drive" -path '*Start Menu/Programs/VURN Calibration/VURN Calibration.lnk' | head -n1)
[ -n "$shortcut" ] || fail "no Start-menu entry VURN Calibration"
work_folder=$(find "$drive" -type d -path '*Documents/VURN Calibration' | head -n1)
[ -n "$work_folder" ] || fail "no work folder VURN Calibration in Documents"
[ -f "$work_folder/demo_ObjectNames.txt" ] || fail "the work folder has no demo names file"
# A shortcut holds its paths as UTF-16: the target and the folder it starts in.
strings -el "$shortcut" >"$work/shortcut.txt"
grep -qi 'Program Files\\VURN Calibration\\bin\\vurn-calibration.exe' "$work/shortcut.txt" ||
    fail "the shortcut does not start the installed tool: $(cat "$work/shortcut.txt")"
grep -qi 'Documents\\VURN Calibration$' "$work/shortcut.txt" ||
    fail "the shortcut does not start the tool in the work folder: $(cat "$work/shortcut.txt")"
cp "$shortcut" "$work/"

wine "$program_dir/Uninstall.exe" /S
/usr/lib/wine/wineserver64 -w
# The uninstaller copies itself away and removes the folder from there.
for _ in $(seq 50); do [ -e "$program_dir" ] || break; sleep 0.2; done
[ ! -e "$program_dir" ] || fail "left behind: $(find "$program_dir")"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is left"
[ ! -e "$(dirname "$shortcut")" ] || fail "the Start-menu folder is left"
[ ! -e "$work_folder" ] || fail "the work folder is left: $(find "$work_folder")"
# Wine writes its registry to these files when its server ends.
keys=$(grep -h '^\[.*VURN Calibration' "$WINEPREFIX"/*.reg || true)
[ -z "$keys" ] || fail "registry keys are left: $keys"

wine "$installer" /S
/usr/lib/wine/wineserver64 -w
[ -f "$work_folder/demo_ObjectNames.txt" ] || fail "the second install gave the work folder no names file"
printf '0x12305300 Throttle, named by the user\r\n' >>"$work_folder/demo_ObjectNames.txt"
cp "$work_folder/demo_ObjectNames.txt" "$work/edited.txt"
wine "$program_dir/Uninstall.exe" /S
/usr/lib/wine/wineserver64 -w
for _ in $(seq 50); do [ -e "$program_dir" ] || break; sleep 0.2; done
[ ! -e "$program_dir" ] || fail "left behind the second time: $(find "$program_dir")"
cmp -s "$work/edited.txt" "$work_folder/demo_ObjectNames.txt" ||
    fail "the edited names file was not kept as it was: $(ls -l "$work_folder" 2>&1)"
rm -r "$work_folder"
echo "test-windows-installer: installed, shortcut and work folder right, uninstalled cleanly, an edited names file kept"
