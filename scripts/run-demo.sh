#!/bin/bash
# Starts the stand-in server with its demo installation, opens the tool
# against it and stops the server when the tool exits.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
run="$build/demo"
mkdir -p "$run"
cp "$top/demo/demo_ObjectNames.txt" "$run/"
cd "$run"

server=""
if [ -x "$build/vurn-sim" ]; then
    # Its console is this terminal (hold, sweep, list, help); without an
    # explicit redirection a background job would read nothing.
    "$build/vurn-sim" --store "$run/calibrations.txt" <&0 &
    server=$!
    trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
    # The tool connects once at start-up: give the server time to listen.
    for _ in $(seq 50); do
        (exec 3<>/dev/tcp/127.0.0.1/21843) 2>/dev/null && break
        sleep 0.1
    done
fi
"$build/vurn-calibration"
