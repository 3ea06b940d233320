#!/usr/bin/env bash
# Builds, for Windows (64-bit, mingw-w64), Qt SQL's PostgreSQL driver and what it needs, from
# Debian's own sources, into a cache of its own beside Qt's, once per machine:
#   - OpenSSL (bin/libssl-3-x64.dll, bin/libcrypto-3-x64.dll), Debian's openssl source;
#   - libpq (bin/libpq.dll, its headers and import library), Debian's postgresql-15 source, with
#     TLS through that OpenSSL; only the client library, not the server;
#   - the driver (plugins/sqldrivers/qsqlpsql.dll), from the qt6-base source the Qt cache was
#     built from, against that Qt;
#   - the licence texts of those sources (licenses/).
# A complete cache (its stamp names the source versions, the options and the Qt it was built
# against) is reused: a second run does nothing.
#
#   TRAVO_PQ_WINDOWS   where the cache goes (default ~/.cache/travo-configurador/pq-15-mingw)
#   TRAVO_QT_WINDOWS   Qt for Windows, as scripts/windows/build-qt.sh installs it (built first)
#
# OpenSSL and libpq are C and import only the C runtime (msvcrt.dll) and Windows' own DLLs (libpq
# takes libgcc in whole); the plugin is C++ and imports what Qt imports (libstdc++-6.dll), which
# the installer ships already.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=${TRAVO_PQ_WINDOWS:-$HOME/.cache/travo-configurador/pq-15-mingw}
qt=${TRAVO_QT_WINDOWS:-$HOME/.cache/travo-configurador/qt-6.4.2-mingw}
stamp="$prefix/.travo-stamp"

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)

"$root/scripts/windows/install-deps.sh"

[[ -f "$qt/.travo-stamp" ]] ||
    { echo "PostgreSQL for Windows: Qt for Windows is not built in $qt (scripts/windows/build-qt.sh)" >&2; exit 1; }

# OpenSSL's configure line: the two libraries (make build_libs), not its tests or programs.
# no-dso: OpenSSL loads no module at run time (engines, providers); libpq needs none.
ssl_args=(
    mingw64 shared no-tests no-dso
    --cross-compile-prefix=x86_64-w64-mingw32- CC=gcc-posix
)
# Where OpenSSL looks for its configuration (openssl.cnf) on Windows: its own default there, a
# folder only an administrator can write to. Its configure line takes only Unix paths, which
# on Windows would name a folder on the current drive anyone may create; make takes any.
ssl_win_dir="C:/Program Files/Common Files/SSL"
ssl_make_args=(
    "OPENSSLDIR=$ssl_win_dir" "ENGINESDIR=$ssl_win_dir/engines-3"
    "MODULESDIR=$ssl_win_dir/ossl-modules"
)
# libpq's configure line: TLS through the OpenSSL above; nothing else from outside (no readline,
# zlib, ICU, which the client library does not use anyway).
pq_args=(
    --host=x86_64-w64-mingw32 --with-ssl=openssl
    --without-readline --without-zlib --without-icu
)
# Where libpq looks for the system-wide pg_service.conf when PGSYSCONFDIR is not set: for the
# same reason as OpenSSL's, a folder under Program Files, not one of the build machine. (With
# "postgres" in its name: PostgreSQL's makefiles would otherwise add "/postgresql" to it.)
pq_sysconfdir="C:/Program Files/Common Files/postgresql"

# The sources the machine's Debian carries (the first version apt lists, as build-qt.sh takes);
# qt6-base in the version the Qt cache was built from, which its stamp names first.
source "$root/scripts/windows/debian-sources.sh"
ssl_version=$(source_version openssl)
pq_version=$(source_version postgresql-15)
qt_stamp=$(cat "$qt/.travo-stamp")
qt_version=$(awk '$1 == "qt6-base" {print $2; exit}' <<<"$qt_stamp")
[[ -n "$qt_version" ]] || { echo "PostgreSQL for Windows: $qt/.travo-stamp names no qt6-base" >&2; exit 1; }
# The Qt cache by its stamp, so that a rebuilt Qt rebuilds the driver; the toolchain file by its
# contents, not its path: a clone elsewhere reuses the same cache.
qt_sum=$(sha256sum <<<"$qt_stamp" | cut -c1-16)
toolchain_sum=$(sha256sum "$root/cmake/mingw-w64-x86_64.cmake" | cut -c1-16)
stamp_of() {
    echo "openssl $1 | ${ssl_args[*]} | ${ssl_make_args[*]} | postgresql-15 $2 | ${pq_args[*]}" \
        "| sysconfdir $pq_sysconfdir | qt6-base $qt_version | qt $qt_sum | toolchain $toolchain_sum"
}
want=$(stamp_of "${ssl_version:-?}" "${pq_version:-?}")
if [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
    echo "PostgreSQL for Windows: cached in $prefix"
    exit 0
fi

echo "PostgreSQL for Windows: building OpenSSL, libpq and Qt's driver for mingw-w64 into $prefix"
echo "PostgreSQL for Windows: this takes some 8 minutes on 2 cores the first time; later runs reuse it."

# apt-get source needs a deb-src entry; add one beside the machine's own Debian sources.
if [[ -z "$ssl_version" || -z "$pq_version" ]]; then
    add_deb_src "PostgreSQL for Windows"
    ssl_version=$(source_version openssl)
    pq_version=$(source_version postgresql-15)
    [[ -n "$ssl_version" && -n "$pq_version" ]] ||
        { echo "PostgreSQL for Windows: no openssl or postgresql-15 source in the package lists" >&2; exit 1; }
    want=$(stamp_of "$ssl_version" "$pq_version")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/travo-pq-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
started=$SECONDS
fetch() {
    echo "PostgreSQL for Windows: fetching the $1 $2 source"
    apt-get source -qq "$1=$2" >"$work/$1-source.log" 2>&1 || { cat "$work/$1-source.log"; exit 1; }
}
fetch openssl "$ssl_version"
fetch postgresql-15 "$pq_version"
fetch qt6-base "$qt_version"
ssl_src=$work/$(ls -d openssl-*/ | head -n 1)
pq_src=$work/$(ls -d postgresql-15-*/ | head -n 1)
qt_src=$work/$(ls -d qt6-base-*/ | head -n 1)

rm -rf "$prefix"
mkdir -p "$prefix"

echo "PostgreSQL for Windows: building OpenSSL ($(nproc) jobs)"
(cd "$ssl_src" &&
    ./Configure "${ssl_args[@]}" --prefix="$prefix" --libdir=lib &&
    make -j"$(nproc)" build_libs "${ssl_make_args[@]}" &&
    make install_dev "${ssl_make_args[@]}") >"$work/openssl.log" 2>&1 ||
    { tail -n 60 "$work/openssl.log"; exit 1; }
# The DLLs are what is linked; nothing takes OpenSSL in whole.
rm -f "$prefix/lib/libssl.a" "$prefix/lib/libcrypto.a"

# libpq, and of the rest only what it is made of: the headers generated for the build, the
# port and common libraries (not their server variants).
echo "PostgreSQL for Windows: building libpq"
mkdir "$work/pq-build"
(cd "$work/pq-build" &&
    "$pq_src/configure" "${pq_args[@]}" CC=x86_64-w64-mingw32-gcc-posix --prefix="$prefix" \
        --with-includes="$prefix/include" --with-libraries="$prefix/lib" &&
    make -C src/backend generated-headers &&
    make -C src/port pg_config_paths.h sysconfdir="$pq_sysconfdir" &&
    make -j"$(nproc)" -C src/port libpgport.a libpgport_shlib.a &&
    make -j"$(nproc)" -C src/common libpgcommon.a libpgcommon_shlib.a &&
    make -j"$(nproc)" -C src/interfaces/libpq install SHLIB_PREREQS= &&
    install -m 644 src/include/pg_config.h src/include/pg_config_ext.h \
        src/include/pg_config_os.h "$pq_src/src/include/pg_config_manual.h" \
        "$pq_src/src/include/postgres_ext.h" "$prefix/include/") >"$work/libpq.log" 2>&1 ||
    { tail -n 60 "$work/libpq.log"; exit 1; }
# The DLL is also installed beside its import library (libpq.a); bin/ has it.
rm -f "$prefix/lib/libpq.dll"

# Qt's driver, configured on its own (Qt's standalone build of its SQL drivers) with every other
# driver off, through Qt's toolchain file, which takes this project's in turn.
echo "PostgreSQL for Windows: building Qt's PostgreSQL driver"
mkdir "$work/qt-build"
(cd "$work/qt-build" &&
    cmake -G Ninja "$qt_src/src/plugins/sqldrivers" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_PREFIX_PATH="$qt" \
        -DPostgreSQL_INCLUDE_DIR="$prefix/include" -DPostgreSQL_LIBRARY="$prefix/lib/libpq.a" \
        -DFEATURE_sql_psql=ON -DFEATURE_sql_sqlite=OFF -DFEATURE_sql_odbc=OFF \
        -DFEATURE_sql_mysql=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF \
        -DFEATURE_sql_ibase=OFF &&
    cmake --build . --parallel "$(nproc)") >"$work/qt.log" 2>&1 || { tail -n 60 "$work/qt.log"; exit 1; }
# Copied, not installed: Qt's install rules would put it in the Qt cache.
install -D -m 755 "$work/qt-build/plugins/sqldrivers/qsqlpsql.dll" \
    "$prefix/plugins/sqldrivers/qsqlpsql.dll"

# The licence texts of the sources built, which the installer ships: PostgreSQL's own (libpq's),
# and OpenSSL's, the Apache License 2.0.
install -D -m 644 "$pq_src/COPYRIGHT" "$prefix/licenses/postgresql-copyright.txt"
install -D -m 644 "$ssl_src/LICENSE.txt" "$prefix/licenses/Apache-2.0.txt"

for dll in bin/libssl-3-x64.dll bin/libcrypto-3-x64.dll bin/libpq.dll plugins/sqldrivers/qsqlpsql.dll; do
    [[ -f "$prefix/$dll" ]] || { echo "PostgreSQL for Windows: $dll was not built" >&2; exit 1; }
done
echo "$want" >"$stamp"
echo "PostgreSQL for Windows: built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s, $(du -sh "$prefix" | cut -f1) in $prefix"
