#!/usr/bin/env bash
# Builds Qt for Windows (64-bit, mingw-w64, shared) from Debian's own qt6-base source and installs
# it into a cache outside the work tree, once per machine. A complete cache (its stamp names the
# source versions and the configure line) is reused: a second run does nothing.
#
# Qt SQL's SQLite driver needs SQLite, which Debian's qt6-base source does not carry (its bundled
# copy is stripped out): SQLite is built first from Debian's own sqlite3 source, as a static
# library in the cache (sqlite/), which the driver plugin (qsqlite.dll) takes in whole.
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
    -no-opengl -no-dbus -no-feature-network
    # SQL with the SQLite driver only, on the SQLite built below. The other drivers are off by
    # name: ODBC would otherwise come in by itself, as mingw-w64 has Windows' odbc32.
    -feature-sql -sql-sqlite -system-sqlite
    -no-sql-odbc -no-sql-psql -no-sql-mysql -no-sql-oci -no-sql-db2 -no-sql-ibase
    -no-feature-tabletevent -no-feature-directwrite3
    -qt-freetype -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz
    -no-icu -no-fontconfig
    -skip qtwayland
)
# SQLite's compile-time options; part of the stamp too. Serialized threading (a connection may be
# used from more than one thread, as Qt allows); the column metadata, which Qt's driver calls
# (sqlite3_column_table_name16); and the options of Debian's own libsqlite3 (debian/rules of
# the same source) that change what SQL does, so that a query behaves on Windows as it does on
# Linux, where Qt's driver uses that library. For the same reason double-quoted strings stay
# accepted (SQLITE_DQS is left at its default, as Debian leaves it).
sqlite_cflags=(
    -O2 -DNDEBUG
    -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA
    -DSQLITE_SECURE_DELETE -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_USE_URI=1
    -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_MAX_SCHEMA_RETRY=25
)
sqlite_dir=$prefix/sqlite
cmake_args=(
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
    # The SQLite built below, named outright: the toolchain's search looks only under mingw-w64.
    -DSQLite3_INCLUDE_DIR="$sqlite_dir/include" -DSQLite3_LIBRARY="$sqlite_dir/lib/libsqlite3.a"
)

# The qt6-base and sqlite3 sources the machine's Debian carries (their versions, as apt-get source
# would fetch them): a security update of either rebuilds the cache.
source "$root/scripts/windows/debian-sources.sh"
src_version=$(source_version qt6-base)
sqlite_version=$(source_version sqlite3)
# The toolchain file by its contents, not its path: a clone elsewhere reuses the same cache.
toolchain_sum=$(sha256sum "$root/cmake/mingw-w64-x86_64.cmake" | cut -c1-16)
stamp_of() {
    echo "qt6-base $1 | ${configure_args[*]} | sqlite3 $2 | ${sqlite_cflags[*]} | toolchain $toolchain_sum"
}
want=$(stamp_of "${src_version:-?}" "${sqlite_version:-?}")
if [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
    echo "Qt for Windows: cached in $prefix"
    exit 0
fi

echo "Qt for Windows: building Debian's qt6-base for mingw-w64 into $prefix"
echo "Qt for Windows: this takes some 20 minutes on 2 cores the first time; later runs reuse it."

# apt-get source needs a deb-src entry; add one beside the machine's own Debian sources.
if [[ -z "$src_version" || -z "$sqlite_version" ]]; then
    add_deb_src "Qt for Windows"
    src_version=$(source_version qt6-base)
    sqlite_version=$(source_version sqlite3)
    [[ -n "$src_version" && -n "$sqlite_version" ]] ||
        { echo "Qt for Windows: no qt6-base or sqlite3 source in the package lists" >&2; exit 1; }
    want=$(stamp_of "$src_version" "$sqlite_version")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/travo-qt-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "Qt for Windows: fetching the qt6-base $src_version source"
apt-get source -qq qt6-base >"$work/source.log" 2>&1 || { cat "$work/source.log"; exit 1; }
src=$(ls -d qt6-base-*/ 2>/dev/null | head -n 1)
[[ -n "$src" ]] || { echo "Qt for Windows: the qt6-base source was not found" >&2; exit 1; }
echo "Qt for Windows: fetching the sqlite3 $sqlite_version source"
apt-get source -qq sqlite3 >"$work/sqlite-source.log" 2>&1 || { cat "$work/sqlite-source.log"; exit 1; }
sqlite_src=$(ls -d sqlite3-*/ 2>/dev/null | head -n 1)
[[ -n "$sqlite_src" ]] || { echo "Qt for Windows: the sqlite3 source was not found" >&2; exit 1; }

# SQLite as one C file (the amalgamation), generated natively by its own build (tclsh runs the
# generator, with Debian's patches in place), then compiled alone with mingw-w64's C compiler:
# no cross-configure of SQLite's autoconf build, which is made for the host.
echo "Qt for Windows: building SQLite for mingw-w64"
mkdir sqlite-build
(cd sqlite-build &&
    "$work/$sqlite_src/configure" --disable-tcl --disable-readline &&
    make sqlite3.c sqlite3.h) >"$work/sqlite.log" 2>&1 || { tail -n 60 "$work/sqlite.log"; exit 1; }
# The C compiler cmake/mingw-w64-x86_64.cmake names, as Qt is built with it.
x86_64-w64-mingw32-gcc-posix "${sqlite_cflags[@]}" \
    -c sqlite-build/sqlite3.c -o sqlite-build/sqlite3.o >>"$work/sqlite.log" 2>&1 ||
    { tail -n 60 "$work/sqlite.log"; exit 1; }

mkdir build
cd build
rm -rf "$prefix"
mkdir -p "$sqlite_dir/include" "$sqlite_dir/lib"
cp ../sqlite-build/sqlite3.h ../sqlite-build/sqlite3ext.h "$sqlite_dir/include/"
x86_64-w64-mingw32-ar rcs "$sqlite_dir/lib/libsqlite3.a" ../sqlite-build/sqlite3.o
echo "Qt for Windows: configuring"
"$work/$src/configure" -prefix "$prefix" "${configure_args[@]}" -- "${cmake_args[@]}" \
    >"$work/configure.log" 2>&1 || { tail -n 60 "$work/configure.log"; exit 1; }
echo "Qt for Windows: building ($(nproc) jobs)"
started=$SECONDS
cmake --build . --parallel "$(nproc)" >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log"; exit 1; }
cmake --install . >"$work/install.log" 2>&1 || { tail -n 60 "$work/install.log"; exit 1; }
echo "$want" >"$stamp"
echo "Qt for Windows: built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s, $(du -sh "$prefix" | cut -f1) in $prefix"
