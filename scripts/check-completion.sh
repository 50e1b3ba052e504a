#!/bin/bash
# Completes command lines with the bash completion of vurn-cal and vurn-sim
# as bash-completion would, and checks the words offered.
# Usage: scripts/check-completion.sh COMPLETION_DIR
set -uo pipefail
dir=${1:?usage: check-completion.sh COMPLETION_DIR}
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "check-completion: $framework is missing (apt-get install bash-completion)" >&2; exit 1; }
# shellcheck disable=SC1090
. "$framework"
. "$dir/vurn-cal"
. "$dir/vurn-sim"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch backup.cal names.txt

failures=0
# check "LINE" "WORDS": completing LINE (at its end) offers exactly WORDS.
check() {
    local line=$1 expected=$2
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    local function
    function=$(complete -p "${COMP_WORDS[0]}" | sed 's/.*-F \([^ ]*\).*/\1/')
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    if [ "$got" != "$expected" ]; then
        echo "check-completion: '$line' offers '$got', not '$expected'" >&2
        failures=$((failures + 1))
    fi
}

check "vurn-cal " "backup check help list restore watch"
check "vurn-cal --port 21843 re" "restore"
check "vurn-cal --ti" "--timeout"
check "vurn-cal --names " "backup.cal names.txt"
check "vurn-cal --names n" "names.txt"
check "vurn-cal list --" "--help --json --wide"
check "vurn-cal restore --" "--dry-run --force --help --json --only --undo-file"
check "vurn-cal restore --undo-file " "backup.cal names.txt"
check "vurn-cal restore --undo-file x b" "backup.cal"
check "vurn-cal check --" "--help --json --wide"
check "vurn-cal restore b" "backup.cal"
check "vurn-cal backup --f" "--force"
check "vurn-cal help " "backup check list restore watch"
check "vurn-cal help list " ""
check "vurn-cal --port " ""
check "vurn-sim --in" "--input-rate --installation"
check "vurn-sim --store " "backup.cal names.txt"
check "vurn-sim --port " ""
check "vurn-sim --v" "--verbose --version"
check "vurn-sim --be" "--behave"
check "vurn-sim --behave first-" "first-range first-zero"
check "vurn-sim --behave split,o" "split,on-change"

[ "$failures" -eq 0 ] && echo "check-completion: all lines complete as expected"
[ "$failures" -eq 0 ]
