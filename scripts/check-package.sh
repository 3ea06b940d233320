#!/usr/bin/env bash
# Checks the tool as a desktop program, on a finished build (build/default, as scripts/test.sh
# leaves it; another build directory may be given): the desktop entry and the metainfo
# validate, the manual pages format without warnings, the Debian package holds the programs,
# the entry, the icon, the metainfo and the manual pages and depends on Qt and its Portuguese
# translations, and the programs installed into a temporary root run from there: the emulator
# offers its port and the headless session opens it and gets the tracker's identification. When
# the build was given the built page (TRAVO_WEB_SITE, as scripts/package.sh does), also: the
# package carries it with its notices, travo-web and its manual page, recommends Node.js, and
# the installed travo-web serves the installed page.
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
# The page and travo-web are packaged when the build was given a built page (TRAVO_WEB_SITE).
web_site=$(sed -n 's/^TRAVO_WEB_SITE:PATH=//p' "$build/CMakeCache.txt")
web_share=./usr/share/travo-configurador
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
if [[ -n "$web_site" ]]; then
    expected+=(./usr/bin/travo-web ./usr/share/man/man1/travo-web.1.gz "$web_share/serve.mjs"
        ./usr/share/doc/travo-configurador/web-hosting.md)
    while read -r file; do
        expected+=("$web_share/web/$file")
    done < <(cd "$web_site" && find . -type f -printf '%P\n')
    for file in LICENSE.txt THIRD-PARTY.txt licenses/emscripten-copyright.txt \
        licenses/nlohmann-json-copyright.txt; do
        expected+=("$web_share/web/$file")
    done
fi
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
if [[ -n "$web_site" ]]; then
    # Node.js serves the page and nothing else: recommended, not required.
    [[ $(dpkg-deb -f "$deb" Recommends) == *nodejs* && ",$depends," != *[\ ,]nodejs[\ ,]* ]] ||
        fail "$(basename "$deb") should recommend nodejs, not depend on it"
    grep -q "The Emscripten Authors" "$work/copyright" ||
        fail "$(basename "$deb")'s copyright file does not name what the page's core carries"
fi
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

if [[ -n "$web_site" ]]; then
    # The installed page is the built one, and the installed travo-web serves it, with the
    # core's type.
    while read -r file; do
        cmp -s "$web_site/$file" "$root/usr/share/travo-configurador/web/$file" ||
            fail "the installed page's $file is not $web_site's"
    done < <(cd "$web_site" && find . -type f -printf '%P\n')
    "$bin/travo-web" --port 0 >"$work/web.out" 2>&1 &
    web=$!
    url=""
    for _ in $(seq 50); do
        url=$(grep -m1 '^http://' "$work/web.out" || true)
        [[ -n "$url" ]] && break
        kill -0 "$web" 2>/dev/null || break
        sleep 0.1
    done
    served=ok
    if [[ -z "$url" ]]; then
        served="travo-web printed no address: $(cat "$work/web.out")"
    elif ! curl -sf --max-time 10 "$url" | cmp -s - "$web_site/index.html"; then
        served="$url is not the page"
    elif [[ $(curl -sf --max-time 10 -o /dev/null -w '%{content_type}' "${url}src/travo-core.wasm") != application/wasm ]]; then
        served="${url}src/travo-core.wasm is not served as application/wasm"
    fi
    kill "$web" 2>/dev/null || true
    wait "$web" 2>/dev/null || true
    [[ $served == ok ]] || fail "$served"
    echo "installed travo-web served the page at $url"
fi
echo "-- package checks passed"
