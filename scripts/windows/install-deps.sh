#!/usr/bin/env bash
# Installs the Debian 12 packages the Windows build, its tests and its installer need, when missing.
set -euo pipefail
packages=(
    g++-mingw-w64-x86-64-posix cmake ninja-build perl python3 dpkg-dev xz-utils
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
    wine wine64 nsis zip unzip librsvg2-bin imagemagick xvfb xauth x11-utils xdotool gcc libc6-dev
    # SQLite's own build makes its one-file source (the amalgamation) with make and tclsh.
    make tcl
    # OpenSSL's and libpq's builds (scripts/windows/build-pq.sh) need perl and make, above, and
    # from release sources nothing more: neither bison nor flex.
)
missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
