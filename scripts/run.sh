#!/usr/bin/env bash
# Installs what is missing, builds, starts the tracker emulator on a pseudo-terminal registered
# as a COM port, and starts the configurator. Without a display the same session runs
# headless: it opens the emulator's port, waits for the identification, saves a screenshot of
# the main window and prints the status bar.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake --preset default >/dev/null
# Only what this session runs; scripts/test.sh builds everything.
cmake --build --preset default -j"$(nproc)" \
    --target travo-configurador travo-emulator travo-headless-session

bin=build/default/bin
out=$(mktemp)
"$bin/travo-emulator" >"$out" &
emulator=$!
trap 'kill "$emulator" 2>/dev/null || true; wait "$emulator" 2>/dev/null || true; rm -f "$out"' EXIT

com=""
for _ in $(seq 50); do
    com=$(sed -n 's/^com //p' "$out")
    [[ -n "$com" ]] && break
    kill -0 "$emulator" 2>/dev/null || break
    sleep 0.1
done
[[ -n "$com" ]] || { echo "the tracker emulator did not start" >&2; cat "$out" >&2; exit 1; }
echo "Tracker emulator on $(sed -n 's/^device //p' "$out"), offered as COM$com."

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    echo "In the configurator choose Porta Serial > Numero porta > COM$com, then Porta Serial > Abrir."
    "$bin/travo-configurador"
else
    echo "No display: running the session headless."
    QT_QPA_PLATFORM=offscreen "$bin/travo-headless-session" --com "$com" \
        --screenshot "$PWD/build/default/main-window.png"
fi
