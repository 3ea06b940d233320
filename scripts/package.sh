#!/usr/bin/env bash
# Installs what is missing, builds the programs (no tests) in build/package and the page
# (scripts/web-build.sh, build/web/site), and makes the Debian package in build/package:
# travo-configurador_<version>_<architecture>.deb, its library dependencies found by
# dpkg-shlibdeps, the page in it with travo-web to serve it. Prints the package's path and how
# to install it. Then the page as an archive to host
# (scripts/web-package.sh: travo-configurador-web-<version>.tar.gz and .zip there too), and the
# Windows installer and zip (scripts/windows/package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package
# The page (build/web/site), which the Debian package carries with travo-web and which is also
# made into an archive to host.
scripts/install-deps.sh web
scripts/web-build.sh

build=build/package
# Built with the hardening flags Debian builds its own packages with.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTRAVO_TESTS=OFF -DTRAVO_BENCH=OFF -DTRAVO_WEB_SITE="$PWD/build/web/site" \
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
scripts/web-package.sh build/web/site "$build"

# The Windows installer and zip beside it (Qt for Windows is built once, the first time).
scripts/windows/package.sh
