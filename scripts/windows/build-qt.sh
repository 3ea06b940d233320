#!/usr/bin/env bash
# Builds Qt for Windows (64-bit, mingw-w64, shared) from Debian's own qt6-base source and installs
# it into a cache outside the work tree, once per machine. A complete cache (its stamp names the
# source version and the configure line) is reused: a second run does nothing.
#
#   TRAVO_QT_WINDOWS   where the cache goes (default ~/.cache/travo-configurador/qt-6.4.2-mingw)
#
# The host tools (moc, rcc, uic) are Debian's own Qt 6.4.2, so the versions match.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=${TRAVO_QT_WINDOWS:-$HOME/.cache/travo-configurador/qt-6.4.2-mingw}
stamp="$prefix/.travo-stamp"

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)

"$root/scripts/windows/install-deps.sh"

# The configure line; part of the stamp, so a change to it rebuilds the cache.
configure_args=(
    -release -shared -opensource -confirm-license
    -qt-host-path /usr
    -nomake tests -nomake examples
    -no-opengl -no-dbus -no-feature-sql -no-feature-network
    -no-feature-tabletevent -no-feature-directwrite3
    -qt-freetype -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz
    -no-icu -no-fontconfig
    -skip qtwayland
)
cmake_args=(
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
)

# The qt6-base source the machine's Debian carries (its version, as apt-get source would fetch it).
src_version=$(apt-cache showsrc qt6-base 2>/dev/null | awk '/^Version:/ {print $2; exit}' || true)
# The toolchain file by its contents, not its path: a clone elsewhere reuses the same cache.
toolchain_sum=$(sha256sum "$root/cmake/mingw-w64-x86_64.cmake" | cut -c1-16)
stamp_of() { echo "qt6-base $1 | ${configure_args[*]} | toolchain $toolchain_sum"; }
want=$(stamp_of "${src_version:-?}")
if [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
    echo "Qt for Windows: cached in $prefix"
    exit 0
fi

echo "Qt for Windows: building Debian's qt6-base for mingw-w64 into $prefix"
echo "Qt for Windows: this takes some 20 minutes on 2 cores the first time; later runs reuse it."

# apt-get source needs a deb-src entry; add one beside the machine's own Debian sources.
if [[ -z "$src_version" ]]; then
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/travo-deb-src.sources >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/travo-deb-src.list >/dev/null
    fi
    echo "Qt for Windows: added a deb-src entry; updating the package lists"
    "${sudo_cmd[@]}" apt-get update -qq
    src_version=$(apt-cache showsrc qt6-base | awk '/^Version:/ {print $2; exit}')
    want=$(stamp_of "$src_version")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/travo-qt-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "Qt for Windows: fetching the qt6-base $src_version source"
apt-get source -qq qt6-base >"$work/source.log" 2>&1 || { cat "$work/source.log"; exit 1; }
src=$(ls -d qt6-base-*/ 2>/dev/null | head -n 1)
[[ -n "$src" ]] || { echo "Qt for Windows: the qt6-base source was not found" >&2; exit 1; }

mkdir build
cd build
rm -rf "$prefix"
echo "Qt for Windows: configuring"
"$work/$src/configure" -prefix "$prefix" "${configure_args[@]}" -- "${cmake_args[@]}" \
    >"$work/configure.log" 2>&1 || { tail -n 60 "$work/configure.log"; exit 1; }
echo "Qt for Windows: building ($(nproc) jobs)"
started=$SECONDS
cmake --build . --parallel "$(nproc)" >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log"; exit 1; }
cmake --install . >"$work/install.log" 2>&1 || { tail -n 60 "$work/install.log"; exit 1; }
echo "$want" >"$stamp"
echo "Qt for Windows: built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s, $(du -sh "$prefix" | cut -f1) in $prefix"
