#!/bin/sh
# Checks the house's layering: each folder includes only from itself and the
# folders below it, and the GUI-free folders include nothing of the toolkit.
#   files/ <- names/ <- link/ <- calibration/ <- app/;  programs/ (what the
#   command-line programs share) on nothing;  sim/, cli/ on files/, names/,
#   link/ and programs/;  fuzz/ on files/, names/, link/ and the code it
#   fuzzes (cli/ for the backup file).
# Tests and benchmarks: tests/X/ and bench/X/ include what X/ may, X/ itself
# and tests/support/ (tests/gui/ and bench/gui/, bench/dispatch/ test app/);
# tests/endtoend/ and bench/endtoend/ run the programs' parts together and
# may include every folder; tests/support/ serves them all and may too;
# tests/windows/ reads what Windows shows of the programs, through files/.
# Every folder of tests/ and bench/ needs a rule here.
# Usage: check-layers.sh SOURCE_DIR
set -u
root=${1:-.}
status=0
checked=" "

# The folders a file includes from: the first part of each quoted path, two
# parts for tests/ and bench/ (tests/support).
used_folders() {
    sed -n 's,^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(tests/[a-z]*\|bench/[a-z]*\|[a-z]*\)/.*,\1,p' "$1" | sort -u
}

check() {
    folder=$1
    allowed=$2
    toolkit=$3
    checked="$checked$folder "
    [ -d "$root/$folder" ] || { echo "no folder $folder"; status=1; return; }
    for file in $(find "$root/$folder" -name '*.h' -o -name '*.cpp'); do
        for used in $(used_folders "$file"); do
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

files="files"
names="$files names"
link="$names link"
programs="programs"
calibration="$link calibration"
app="$calibration app"
sim="$link $programs sim"
cli="$link $programs cli"
every="$app $programs sim cli"

check files "$files" no
check names "$names" no
check link "$link" no
check programs "$programs" no
check calibration "$calibration" yes
check app "$app" yes
check sim "$sim" no
check cli "$cli" no
check fuzz "$link cli fuzz" no

check tests/support "$every tests/support" yes
check tests/files "$files tests/files tests/support" no
check tests/names "$names tests/names tests/support" no
check tests/link "$link tests/link tests/support" no
check tests/sim "$sim tests/sim tests/support" no
check tests/cli "$cli tests/cli tests/support" no
check tests/calibration "$calibration tests/calibration tests/support" yes
check tests/gui "$app tests/gui tests/support" yes
check tests/endtoend "$every tests/endtoend tests/support" yes
check tests/windows "$files tests/windows" no
check bench/names "$names bench/names tests/support" no
check bench/sim "$sim bench/sim tests/support" no
check bench/gui "$app bench/gui tests/support" yes
check bench/dispatch "$app bench/dispatch tests/support" yes
check bench/endtoend "$every bench/endtoend tests/support" no

for folder in "$root"/tests/*/ "$root"/bench/*/; do
    folder=${folder#$root/}
    folder=${folder%/}
    case "$checked" in
    *" $folder "*) ;;
    *) echo "$folder/: no rule for what it may include"; status=1 ;;
    esac
done

[ $status = 0 ] && echo "every folder includes only what it may"
exit $status
