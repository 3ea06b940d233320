#!/usr/bin/env bash
# The Windows configurator on a display (Xvfb), used as a technician would, with mouse and
# keyboard: Porta Serial > Numero porta > the emulator's port (the last, highest number), then
# Porta Serial > Abrir; the emulator must then see the window's identification requests. A screenshot of the whole
# display is kept in build/windows/screenshots/principal-windows.png.
#   window-session.sh STAGE WORKDIR EMULATOR_STDERR
# Called by scripts/windows/test.sh, with its Wine prefix in the environment.
set -euo pipefail
stage=$1
work=$2
emulator_err=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
shots=$root/build/windows/screenshots
mkdir -p "$shots"

display=:$((70 + RANDOM % 20))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
window=
cleanup() {
    [[ -n "$window" ]] && kill "$window" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
# Wine's desktop process started without a display serves no windows: start the prefix anew.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

requests() { grep -c 'identification request' "$emulator_err" || true; }

timeout 120 wine "$stage/travo-configurador.exe" >"$work/window.out" 2>&1 &
window=$!
id=$(timeout 60 xdotool search --sync --name 'Configurador - TRAVO-MICRO' | head -n 1) ||
    { echo "FAIL: the configurator's window did not appear" >&2; exit 1; }
sleep 2
before=$(requests)
eval "$(xdotool getwindowgeometry --shell "$id")"
# The menu bar's second entry, Porta Serial.
open_port_menu() {
    xdotool mousemove "$((X + 70))" "$((Y + 10))" click 1
    sleep 1
}
# Its last item, Numero porta; in it, the last port.
open_port_menu
xdotool key Up Right
sleep 1
xdotool key Up
sleep 0.5
import -window root "$shots/principal-windows-menu.png"
xdotool key Return
sleep 0.5
# Its first item, Abrir.
open_port_menu
xdotool key Down Return
for _ in $(seq 100); do
    (( $(requests) > before )) && break
    sleep 0.1
done
(( $(requests) > before )) ||
    { echo "FAIL: the window opened no port (no identification request reached the emulator)" >&2
      exit 1; }
sleep 2
import -window root "$shots/principal-windows.png"
echo "window: port opened from the menu; identification requests: $(( $(requests) - before ))"
echo "screenshot: $shots/principal-windows.png"

# A logoff during an update in the configurator's windows: WM_QUERYENDSESSION sent to the main
# window, as Windows sends it; the update must be abandoned with the tracker before the answer.
# The test program runs beside the staged configurator, whose Qt and plugins it uses.
kill "$window" 2>/dev/null
wait "$window" 2>/dev/null || true
window=
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
cp "$root/build/windows/bin/session_end_test.exe" "$stage/"
status=0
timeout 120 wine "$stage/session_end_test.exe" COM9 'Z:'"$work/image.bin" 'Z:'"$emulator_err" \
    >"$work/session_end.out" 2>"$work/session_end.err" || status=$?
rm -f "$stage/session_end_test.exe"
if (( status != 0 )); then
    cat "$work/session_end.out" "$work/session_end.err" >&2
    tail -n 20 "$emulator_err" >&2
    echo "FAIL: a logoff during an update (status $status)" >&2
    exit 1
fi
grep -a 'logoff:' "$work/session_end.err"
