#!/usr/bin/env bash
# Checks the tool as a desktop program, on a finished build (build/default, as scripts/test.sh
# leaves it; another build directory may be given): the desktop entry and the metainfo
# validate, the manual pages format without warnings, the Debian package holds the programs,
# the entry, the icon, the metainfo and the manual pages and depends on Qt and its Portuguese
# translations, and the programs installed into a temporary root run from there: the emulator
# offers its port and the headless session opens it and gets the tracker's identification.
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}

work=$(mktemp -d)
emulator=""
cleanup() {
    if [[ -n "$emulator" ]]; then
        kill "$emulator" 2>/dev/null || true
        wait "$emulator" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "check-package: $*" >&2
    exit 1
}

programs=(travo-configurador travo-headless-session travo-emulator travo-image)
# The command-line tool is packaged once the build has it.
[[ -x "$build/bin/travo-cli" ]] && programs+=(travo-cli)
entry=packaging/travo-configurador.desktop
metainfo=(packaging/*.metainfo.xml)

echo "-- desktop entry, metainfo, manual pages"
desktop-file-validate "$entry"
appstreamcli validate --no-net "${metainfo[@]}" >"$work/appstream.log" ||
    { cat "$work/appstream.log"; fail "the metainfo does not validate"; }
for page in packaging/man/*.1; do
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [[ -z "$warnings" ]] || { echo "$warnings"; fail "$page has formatting warnings"; }
done

echo "-- Debian package"
(cd "$build" && cpack -G DEB -B "$work/deb") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/deb/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "cpack made no single package"
deb=${debs[0]}
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
expected=(
    ./usr/share/applications/travo-configurador.desktop
    ./usr/share/icons/hicolor/scalable/apps/travo-configurador.svg
    "./usr/share/metainfo/$(basename "${metainfo[0]}")"
    ./usr/share/doc/travo-configurador/README.Debian
    ./usr/share/doc/travo-configurador/copyright
)
for program in "${programs[@]}"; do
    expected+=("./usr/bin/$program" "./usr/share/man/man1/$program.1.gz")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" "$work/contents" || fail "$(basename "$deb") lacks $path"
done
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libqt6widgets6 libqt6gui6 libqt6serialport6 qt6-translations-l10n \
    libqt6sql6-sqlite; do
    [[ ",$depends," == *[\ ,]"$dependency"[\ ,]* ]] ||
        fail "$(basename "$deb") does not depend on $dependency (Depends: $depends)"
done
# The copyright file carries the licence's whole text.
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/travo-configurador/copyright \
    >"$work/copyright"
grep -q "^License: Expat" "$work/copyright" && grep -q "^ THE SOFTWARE IS PROVIDED \"AS IS\"" "$work/copyright" ||
    fail "$(basename "$deb")'s copyright file does not carry the licence"
[[ $(dpkg-deb -f "$deb" Recommends) == *libqt6sql6-psql* ]] ||
    fail "$(basename "$deb") does not recommend libqt6sql6-psql"
echo "$(basename "$deb"): ${#expected[@]} files checked; Depends: $depends"

echo "-- installed into a temporary root"
root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
appstreamcli validate-tree --no-net "$root" >"$work/tree.log" ||
    { cat "$work/tree.log"; fail "the installed entry, icon and metainfo do not match"; }
bin="$root/usr/bin"
for program in "${programs[@]}"; do
    [[ -x "$bin/$program" ]] || fail "$program was not installed"
    # An installed program must not look for libraries in the build tree.
    if readelf -d "$bin/$program" | grep -qE 'R(UN)?PATH'; then
        fail "$program carries a library search path"
    fi
done

# A runtime directory of our own, so the emulator's COM link is seen by this session alone.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$bin/travo-emulator" --quiet >"$work/emulator.out" &
emulator=$!
com=""
for _ in $(seq 50); do
    com=$(sed -n 's/^com //p' "$work/emulator.out")
    [[ -n "$com" ]] && break
    kill -0 "$emulator" 2>/dev/null || break
    sleep 0.1
done
[[ -n "$com" ]] || { cat "$work/emulator.out"; fail "the installed emulator offered no port"; }

if ! QT_QPA_PLATFORM=offscreen "$bin/travo-headless-session" --com "$com" \
    --screenshot "$work/main-window.png" >"$work/session.out" 2>&1; then
    cat "$work/session.out"
    fail "the installed headless session did not reach the emulator on COM$com"
fi
grep -q '^panel 1: .' "$work/session.out" || { cat "$work/session.out"; fail "no identification"; }
file "$work/main-window.png" | grep -q 'PNG image data' || fail "no screenshot"
sed -n 's/^panel 1: /installed session on COM'"$com"': /p' "$work/session.out"
echo "-- package checks passed"
