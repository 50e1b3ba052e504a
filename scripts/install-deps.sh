#!/bin/bash
# Installs the Debian packages the build, the tests and `make run` need,
# only those that are missing. With "sanitize" or "fuzz", also clang and its
# sanitizer and libFuzzer runtimes (a recommendation of clang only, so not
# installed with it here); with "package", what CPack needs to build a .deb
# and find its dependencies.
set -euo pipefail

packages=(
    cmake make g++ pkg-config
    libwxgtk3.2-dev libasio-dev libgtest-dev libcli11-dev nlohmann-json3-dev
    xvfb xauth imagemagick bash-completion openbox
    desktop-file-utils appstream
)
for extra in "$@"; do
    case "$extra" in
    sanitize | fuzz) packages+=(clang libclang-rt-14-dev) ;;
    package) packages+=(dpkg-dev file) ;;
    windows) packages+=(g++-mingw-w64-x86-64-posix nsis wine64 googletest librsvg2-bin zip python3
                        xdotool openbox x11-apps x11-utils) ;;
    *) echo "install-deps.sh: unknown package set $extra" >&2; exit 2 ;;
    esac
done

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# A file of its own beside the binary entries, which stay as they are: an
# update without them would drop their lists.
add_source_entry() {
    local entry=/etc/apt/sources.list.d/debian-src.sources
    [ -e "$entry" ] && return 0
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$entry" >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        entry=/etc/apt/sources.list.d/debian-src.list
        [ -e "$entry" ] && return 0
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee "$entry" >/dev/null
    fi
    $sudo apt-get update -qq
}
for extra in "$@"; do [ "$extra" = windows ] && add_source_entry; done

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
