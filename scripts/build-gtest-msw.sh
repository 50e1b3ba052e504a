#!/bin/bash
# Builds GoogleTest for Windows from Debian's source (/usr/src/googletest,
# package googletest) with the project's cross toolchain, into a cache
# outside the build tree, and prints the folder it is installed in.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source=/usr/src/googletest
cache_root=${VURN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vurn}
version=$(dpkg-query -W -f='${Version}' googletest)
hash=$(x86_64-w64-mingw32-g++-posix --version | head -n1 | sha256sum | cut -c1-12)
prefix=$cache_root/gtest-msw-${version%%-*}-$hash
if [ -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "$prefix"
    exit 0
fi
work=$prefix.build
rm -rf "$work"
cmake -S "$source" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >&2
nice -n 5 cmake --build "$work" -j"${1:-2}" >&2
cmake --install "$work" >&2
rm -rf "$work"
echo "$prefix"
