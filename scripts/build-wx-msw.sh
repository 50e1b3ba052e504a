#!/bin/bash
# Builds the toolkit for Windows (static, 64-bit, MinGW-w64) from Debian's
# source package of the same version the Linux build uses, and prints the
# folder it is installed in. The build lives in a cache outside the build
# tree, keyed by version and options, so a second run reuses it.
#
# Usage: scripts/build-wx-msw.sh [JOBS]     (prints the install prefix)
set -euo pipefail

jobs=${1:-2}
host=x86_64-w64-mingw32
source_package=wxwidgets3.2
cache_root=${VURN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vurn}

# Only the libraries the tool uses: base, net, core and adv. The source
# package comes without the bundled image and compression libraries, which
# the tool does not need either (the SVG writer needs PNG, so it goes too).
options=(
    --host=$host --with-msw --disable-shared --disable-debug_info
    --without-libpng --without-libjpeg --without-libtiff --without-zlib
    --without-expat --without-regex --without-liblzma --without-opengl
    --disable-xrc --disable-html --disable-aui --disable-richtext
    --disable-stc --disable-propgrid --disable-ribbon --disable-webview
    --disable-mediactrl --disable-svg
)

version=$(apt-cache showsrc "$source_package" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -V | tail -n1)
if [ -z "$version" ]; then
    echo "build-wx-msw.sh: no source entry for $source_package (run scripts/install-deps.sh windows)" >&2
    exit 1
fi
upstream=${version%%-*}
upstream=${upstream#*:}
hash=$(printf '%s\n' "${options[@]}" "$($host-g++-posix -dumpversion)" | sha256sum | cut -c1-12)
prefix=$cache_root/wx-msw-$upstream-$hash
if [ -x "$prefix/bin/wx-config" ]; then
    echo "$prefix"
    exit 0
fi

work=$prefix.build
rm -rf "$work"
mkdir -p "$work"
cd "$work"
echo "build-wx-msw.sh: building the toolkit for Windows in $work" >&2
apt-get source --download-only "$source_package=$version" >&2
tar -xf ./*.orig.tar.*
src=$(find . -maxdepth 1 -mindepth 1 -type d | head -n1)
mkdir obj
cd obj
# The POSIX-thread compilers: std::thread and the toolkit's threads agree.
CC=$host-gcc-posix CXX=$host-g++-posix \
    nice -n 5 "../$src/configure" --prefix="$prefix" "${options[@]}" >configure.log 2>&1 ||
    { tail -n 30 configure.log >&2; exit 1; }
nice -n 5 make -j"$jobs" >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
make install >install.log 2>&1 || { tail -n 30 install.log >&2; exit 1; }
cd /
rm -rf "$work"
echo "$prefix"
