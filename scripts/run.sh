#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tracker emulator on a pseudo-terminal
# registered as a COM port.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
echo "The emulator runs until Ctrl+C; connect to the COM port it prints."
exec build/default/emulator/travo-emulator "$@"
