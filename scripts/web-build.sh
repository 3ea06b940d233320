#!/usr/bin/env bash
# Builds the page for the browser: the core as WebAssembly (cmake preset `web`, emscripten) and
# the static site in build/web/site, served as it stands. Also the Node build of the module the
# page's tests load (build/web/bin/travo-core-node.cjs).
set -euo pipefail
cd "$(dirname "$0")/.."

# emscripten 3.1.6's JavaScript optimiser finds its parser only there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

cmake --preset web >/dev/null
cmake --build --preset web -j"$(nproc)"

site=build/web/site
rm -rf "$site"
mkdir -p "$site"
cp -r web/index.html web/src "$site"/
cp build/web/bin/travo-core.mjs build/web/bin/travo-core.wasm "$site"/src/
echo "page built in $site"
