#!/usr/bin/env bash
# Checks the Windows installer and zip under Wine: the installer installs silently (/S), the
# installed travo-cli.exe runs, the Start-menu entry exists, the uninstaller removes it all
# silently; the zip holds the same programs, DLLs, plugins and licences, and nothing more of
# the compiler's runtime than the programs need, and no program or DLL that looks for its
# configuration in a folder any user can create (check-binary-paths.sh).
#   check-package.sh INSTALLER ZIP
set -euo pipefail
installer=$1
zip=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/travo-wine-package.XXXXXX")
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
wineboot -i >/dev/null 2>&1

program_files=$(wine cmd /c 'echo %ProgramW6432%' 2>/dev/null | tr -d '\r')
folder=$(winepath -u "$program_files\\Configurador TRAVO-MICRO" 2>/dev/null)
timeout 120 wine "$installer" /S >/dev/null 2>&1 || fail "the installer failed"
wineserver -w
[[ -f "$folder/travo-configurador.exe" ]] || fail "nothing installed in $folder"
version=$(timeout 60 wine "$folder/travo-cli.exe" --version 2>/dev/null | tr -d '\r')
[[ "$version" == *1.06* ]] || fail "the installed travo-cli.exe --version said: $version"
menu=$(winepath -u "$(wine cmd /c 'echo %ProgramData%' 2>/dev/null | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs" 2>/dev/null)
find "$menu" -name 'Configurador TRAVO-MICRO.lnk' | grep -q . || fail "no Start-menu entry"
for file in LICENSE.txt THIRD-PARTY.txt licenses/LGPL-3.txt translations/qtbase_pt_BR.qm \
    plugins/platforms/qwindows.dll qt.conf plugins/sqldrivers/qsqlite.dll \
    plugins/sqldrivers/qsqlpsql.dll libpq.dll libssl-3-x64.dll libcrypto-3-x64.dll \
    licenses/postgresql-copyright.txt licenses/Apache-2.0.txt; do
    [[ -f "$folder/$file" ]] || fail "$file is not installed"
done
echo "installed: $folder, travo-cli.exe --version: $version"

timeout 120 wine "$folder/Uninstall.exe" /S >/dev/null 2>&1 || fail "the uninstaller failed"
# The uninstaller copies itself away and finishes in the background.
for _ in $(seq 100); do
    [[ -e "$folder" ]] || break
    sleep 0.2
done
wineserver -w
[[ ! -e "$folder" ]] || { ls -R "$folder" >&2; fail "the uninstaller left $folder"; }
echo "uninstalled: the folder is gone"

# The zip: the same folder; every DLL in it is one a program or plugin imports.
unzip -q "$zip" -d "$work/zip"
top=$(ls -d "$work"/zip/*/)
imports=$(for f in "$top"/*.exe "$top"/*.dll "$top"/plugins/*/*.dll; do
    x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'
done | sort -u)
for dll in "$top"/*.dll; do
    name=$(basename "$dll")
    grep -qixF "$name" <<<"$imports" || fail "the zip ships $name, which nothing imports"
done
for exe in travo-configurador.exe travo-cli.exe travo-image.exe travo-headless-session.exe; do
    [[ -f "$top/$exe" ]] || fail "the zip has no $exe"
done
echo "zip: $(ls "$top" | tr '\n' ' ')"
# No program or DLL of it looks for OpenSSL's or libpq's configuration (or for engines and
# modules to load) in a folder any user can create.
"$(dirname "$0")/check-binary-paths.sh" "$top" ||
    fail "a shipped program or DLL names a folder any user can create"
echo "zip: no configuration folder outside Program Files named in $(find "$top" -iname '*.dll' -o -iname '*.exe' | wc -l) programs and DLLs"
