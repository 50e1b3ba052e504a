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
    xvfb xauth imagemagick bash-completion
    desktop-file-utils appstream
)
for extra in "$@"; do
    case "$extra" in
    sanitize | fuzz) packages+=(clang libclang-rt-14-dev) ;;
    package) packages+=(dpkg-dev file) ;;
    *) echo "install-deps.sh: unknown package set $extra" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
