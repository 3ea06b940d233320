#!/usr/bin/env bash
# Makes the page into an archive to host on a web server (docs/web-hosting.md):
# <out>/travo-configurador-web-<version>.tar.gz, and .zip when zip is there. Unpacked, its one
# folder is the site's root as scripts/web-build.sh leaves it (index.html, sw.js, the manifest,
# the icons, src/), with the licence notices beside it: LICENSE.txt, THIRD-PARTY.txt and
# licenses/ (emscripten's runtime and libraries, nlohmann/json). Prints each archive's path.
#   scripts/web-package.sh [site directory [output directory]]
# (defaults: build/web/site, build/package). The site is taken as it is: build it first.
set -euo pipefail
cd "$(dirname "$0")/.."
site=${1:-build/web/site}
out=${2:-build/package}

for file in index.html sw.js manifest.webmanifest src/travo-core.mjs src/travo-core.wasm; do
    [[ -f "$site/$file" ]] || { echo "web-package: $site/$file is missing (scripts/web-build.sh)" >&2; exit 1; }
done
grep -q "^const SITE_VERSION = \"[0-9a-f]\+\";$" "$site/sw.js" ||
    { echo "web-package: $site/sw.js carries no version (scripts/web-build.sh)" >&2; exit 1; }
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n "$version" ]] || { echo "web-package: no version in CMakeLists.txt" >&2; exit 1; }
name=travo-configurador-web-$version

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/$name
mkdir -p "$root/licenses"
cp -r "$site"/. "$root"/
cp LICENSE "$root/LICENSE.txt"
cp packaging/web/THIRD-PARTY.txt "$root/"
cp /usr/share/doc/emscripten/copyright "$root/licenses/emscripten-copyright.txt"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$root/licenses/nlohmann-json-copyright.txt"
# Readable by the web server whoever unpacks it, nothing executable; the same archive from the
# same files.
find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod 644 {} +
stamp=$(git log -1 --format=%ct 2>/dev/null || echo 0)

mkdir -p "$out"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -C "$work" -cf - "$name" |
    gzip -9n >"$out/$name.tar.gz"
echo "Web archive: $out/$name.tar.gz"
if command -v zip >/dev/null; then
    rm -f "$out/$name.zip"
    find "$root" -exec touch -h -d "@$stamp" {} +
    out_abs=$(cd "$out" && pwd)
    (cd "$work" && find "$name" -print | LC_ALL=C sort | zip -qX -@ "$out_abs/$name.zip")
    echo "Web archive: $out/$name.zip"
fi
