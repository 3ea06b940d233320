#!/usr/bin/env bash
# Installs what is missing, builds the programs (no tests) in build/package and makes the Debian
# package there: travo-configurador_<version>_<architecture>.deb, its library dependencies found
# by dpkg-shlibdeps. Prints the package's path and how to install it. Then the page as an archive
# to host (scripts/web-package.sh: travo-configurador-web-<version>.tar.gz and .zip there too),
# and the Windows installer and zip (scripts/windows/package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package

build=build/package
# Built with the hardening flags Debian builds its own packages with.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTRAVO_TESTS=OFF -DTRAVO_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
(cd "$build" && cpack -G DEB) >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log")
[[ -f "$deb" ]] || { cat "$log" >&2; echo "no package was made" >&2; exit 1; }

echo "Package: $deb"
dpkg-deb -f "$deb" Package Version Architecture Depends
echo "Install it with: sudo apt install $deb"

# The page, as an archive to host on a web server (docs/web-hosting.md), beside the package.
scripts/install-deps.sh web
scripts/web-build.sh
scripts/web-package.sh build/web/site "$build"

# The Windows installer and zip beside it (Qt for Windows is built once, the first time).
scripts/windows/package.sh
