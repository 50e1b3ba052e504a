#!/bin/bash
# Runs every fuzz target for a set time, starting from the seed corpora in
# fuzz/corpus/. New inputs go to BUILD/corpus/, findings to BUILD/findings/;
# the committed seeds are only read.
#   scripts/run-fuzzers.sh BUILD SECONDS_PER_TARGET
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
top=$(cd "$(dirname "$0")/.." && pwd)

failed=()
for name in framer cal_table object_names backup_file; do
    target="$build/fuzz/fuzz_$name"
    seeds="$top/fuzz/corpus/${name/object_/}"
    work="$build/corpus/$name"
    log="$build/fuzz_$name.log"
    mkdir -p "$work" "$build/findings"
    options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/findings/$name-")
    # The framer has to reach the largest message (65,535 bytes).
    [ "$name" = framer ] && options+=(-max_len=70000)
    echo "fuzz_$name: $seconds s"
    if "$target" "${options[@]}" "$work" "$seeds" >"$log" 2>&1; then
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" | sed 's/^/  /'
    else
        echo "  FAILED, see $log and $build/findings/:"
        grep -E 'ERROR|SUMMARY|Test unit written' "$log" | sed 's/^/  /'
        failed+=("$name")
    fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz targets with findings: ${failed[*]}"; exit 1; }
