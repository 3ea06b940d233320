#!/usr/bin/env bash
# Builds the page for the browser: the core as WebAssembly (cmake preset `web`, emscripten) and
# the static site in build/web/site, served as it stands, with its manifest, its icons and the
# service worker that keeps it offline (sw.js, stamped with a hash of the site's files). Also
# the Node build of the module the page's tests load (build/web/bin/travo-core-node.cjs).
set -euo pipefail
cd "$(dirname "$0")/.."

# emscripten 3.1.6's JavaScript optimiser finds its parser only there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

cmake --preset web >/dev/null
cmake --build --preset web -j"$(nproc)"

site=build/web/site
rm -rf "$site"
mkdir -p "$site"
cp -r web/index.html web/src web/manifest.webmanifest web/icons "$site"/
cp build/web/bin/travo-core.mjs build/web/bin/travo-core.wasm "$site"/src/
# Last, once every other file is in place: the service worker, stamped with the site's version.
node web/offline-build.mjs "$site"
echo "page built in $site"
