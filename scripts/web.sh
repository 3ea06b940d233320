#!/usr/bin/env bash
# The configurator in the browser: installs what is missing, builds the page (build/web/site)
# and serves it on this machine only, printing the address to open in Chromium or Chrome.
#   scripts/web.sh              install, build, serve on port 8080 (Ctrl-C stops)
#   scripts/web.sh --port N     serve on port N instead
#   scripts/web.sh --build      install and build only
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: $0 [--build] [--port N]" >&2; exit 2; }

build_only=
port=8080
while [[ $# -gt 0 ]]; do
    case $1 in
        --build) build_only=1 ;;
        --port) [[ $# -ge 2 ]] || usage; port=$2; shift ;;
        --port=*) port=${1#--port=} ;;
        *) usage ;;
    esac
    shift
done
[[ $port =~ ^[0-9]+$ ]] && ((port <= 65535)) || usage

scripts/install-deps.sh web
scripts/web-build.sh
[[ -n $build_only ]] && exit 0

# Web Serial is offered only to secure origins, which http://localhost is; the server listens
# on the loopback interface alone.
echo "Open the address below in Chromium or Chrome (Ctrl-C stops the server):"
exec node web/serve.mjs build/web/site --port "$port"
