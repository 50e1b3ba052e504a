#!/bin/sh
# Checks the house's layering: each folder includes only from itself and the
# folders below it, and the GUI-free folders include nothing of the toolkit.
#   files/ <- names/ <- link/ <- calibration/ <- app/;  programs/ (what the
#   command-line programs share) on nothing;  sim/, cli/ on files/, names/,
#   link/ and programs/;  fuzz/ on files/, names/, link/ and the code it
#   fuzzes (cli/ for the backup file).
# Usage: check-layers.sh SOURCE_DIR
set -u
root=${1:-.}
status=0

check() {
    folder=$1
    allowed=$2
    toolkit=$3
    [ -d "$root/$folder" ] || { echo "no folder $folder"; status=1; return; }
    for file in $(find "$root/$folder" -name '*.h' -o -name '*.cpp'); do
        for used in $(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z]*\)/.*|\1|p' "$file" | sort -u); do
            case " $allowed " in
            *" $used "*) ;;
            *) echo "${file#$root/}: includes $used/, which $folder/ may not use"; status=1 ;;
            esac
        done
        if [ "$toolkit" = no ] && grep -q '^[[:space:]]*#[[:space:]]*include[[:space:]]*<wx/' "$file"; then
            echo "${file#$root/}: includes the toolkit, which $folder/ may not use"
            status=1
        fi
    done
}

check files "files" no
check names "files names" no
check link "files names link" no
check calibration "files names link calibration" yes
check app "files names link calibration app" yes
check programs "programs" no
check sim "files names link programs sim" no
check cli "files names link programs cli" no
check fuzz "files names link cli fuzz" no

[ $status = 0 ] && echo "every folder includes only what it may"
exit $status
