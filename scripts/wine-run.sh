#!/bin/bash
# Runs a Windows program under Wine, quietly, in a Wine folder of its own
# (WINEPREFIX, by default beside the program's build tree), made on first use.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
    dir=$(cd "$(dirname "$1")" && pwd)
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    [ "$dir" = / ] && dir=${XDG_CACHE_HOME:-$HOME/.cache}/vurn
    export WINEPREFIX=$dir/wine
fi
export WINEDEBUG=${WINEDEBUG:--all}
# No dialog offering to install Mono or Gecko on first use.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# A server that outlives each program by a minute: a test program listed and
# then run case by case starts in well under a second instead of seconds.
/usr/lib/wine/wineserver64 -p60 2>/dev/null || true
exec /usr/lib/wine/wine64 "$@"
