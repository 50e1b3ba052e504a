#!/bin/bash
# Runs a GUI test program on an Xvfb display of its own, so that tests can run
# in parallel. Listing the tests needs no display. A program still running
# after VURN_TEST_HANG_SECONDS (default 90, below the tests' time-out) has its
# threads' stacks printed before it is stopped, so that a hang leaves a trace.
for arg in "$@"; do
    [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

work=$(mktemp -d)
trap 'kill "$xvfb" "$watchdog" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
if ! read -r -t 20 number <"$work/display"; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$number"
export NO_AT_BRIDGE=1
export GTK_A11Y=none

"$@" &
program=$!
(
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    sleep "${VURN_TEST_HANG_SECONDS:-90}" </dev/null >/dev/null 2>&1 &
    sleeper=$!
    wait "$sleeper"
    echo "--- still running after ${VURN_TEST_HANG_SECONDS:-90} s; stacks:" >&2
    gdb -p "$program" -batch -ex "thread apply all bt" >&2 2>&1 || true
    kill -ABRT "$program"
) &
watchdog=$!
wait "$program"
status=$?
kill "$watchdog" 2>/dev/null
wait "$watchdog" 2>/dev/null
exit $status
