#!/usr/bin/env bash
# Makes the Windows installer and zip from the cross-build (build/windows, made by
# scripts/windows/test.sh or here): build/windows-package/travo-configurador-<version>-win64.exe
# and .zip. Builds Qt for Windows, and Qt's PostgreSQL driver with libpq and OpenSSL, first when
# they are not cached.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
qt=${TRAVO_QT_WINDOWS:-$HOME/.cache/travo-configurador/qt-6.4.2-mingw}
export TRAVO_QT_WINDOWS=$qt
pq=${TRAVO_PQ_WINDOWS:-$HOME/.cache/travo-configurador/pq-15-mingw}
export TRAVO_PQ_WINDOWS=$pq
scripts/windows/install-deps.sh
scripts/windows/build-qt.sh
scripts/windows/build-pq.sh
cmake --preset windows -DTRAVO_QT_WINDOWS="$qt" -DTRAVO_PQ_WINDOWS="$pq" >/dev/null
cmake --build --preset windows -j"$(nproc)"
out=$root/build/windows-package
mkdir -p "$out"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
(cd build/windows && cpack -G "NSIS;ZIP" -B "$out") >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
installer=$(sed -n 's/^CPack: - package: \(.*\.exe\) generated\.$/\1/p' "$log")
zip=$(sed -n 's/^CPack: - package: \(.*\.zip\) generated\.$/\1/p' "$log")
[[ -f "$installer" && -f "$zip" ]] || { cat "$log" >&2; echo "no installer was made" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
echo "Installer: $installer"
echo "Zip: $zip"
