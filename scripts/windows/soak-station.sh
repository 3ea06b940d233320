#!/usr/bin/env bash
# A soak of the Windows serial port under Wine: one travo-cli.exe updates two emulated trackers
# at once (COM9 and COM10, paced at 115200 bit/s, the line raised to 921600 part way), round
# after round. A round fails when its status is not 0; it hangs when it has not ended after
# 90 s, and then every thread of the program is printed (winedbg) before it is stopped.
#   scripts/windows/soak-station.sh [ROUNDS]     (default 30; some 10 s a round)
# Prints each round's times and, at the end, the rounds that failed or hung; exits 1 if any did.
# Needs what scripts/windows/test.sh has built: Qt for Windows and Qt's PostgreSQL driver in their
# caches, and build/default.
set -Eeuo pipefail
rounds=${1:-30}
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
qt=${TRAVO_QT_WINDOWS:-$HOME/.cache/travo-configurador/qt-6.4.2-mingw}
[[ -f "$qt/.travo-stamp" ]] || { echo "Qt for Windows is not cached: run scripts/windows/test.sh first" >&2; exit 1; }
pq=${TRAVO_PQ_WINDOWS:-$HOME/.cache/travo-configurador/pq-15-mingw}
[[ -f "$pq/.travo-stamp" ]] ||
    { echo "Qt's PostgreSQL driver for Windows is not cached: run scripts/windows/test.sh first" >&2; exit 1; }
[[ -x build/default/bin/travo-emulator ]] || { echo "build/default is missing: run scripts/test.sh first" >&2; exit 1; }
cmake --preset windows -DTRAVO_QT_WINDOWS="$qt" -DTRAVO_PQ_WINDOWS="$pq" >/dev/null
cmake --build --preset windows -j"$(nproc)" >/dev/null
stage=$root/build/windows/stage
rm -rf "$stage"
cmake --install build/windows --prefix "$stage" >/dev/null

source scripts/windows/wine-env.sh
wine_env_begin
start_emulator emulator COM9 --bootloader 37 --seed 7 --line-rate 115200
start_emulator emulator2 COM10 --bootloader 37 --seed 8 --serial 7654321 --line-rate 115200
wine_server_restart

head -c 40000 /dev/urandom >"$work/firmware.bin"
run 60 travo-image.exe make --model 37 --version 0x13 --id 1 --time 1700000000 \
    'Z:'"$work/firmware.bin" -o 'Z:'"$work/image.bin" || { cat "$work/err"; fail "travo-image.exe make"; }

failed=0
hung=0
for round in $(seq "$rounds"); do
    wine "$stage/travo-cli.exe" --port COM9,COM10 update 'Z:'"$work/image.bin" \
        >"$work/out" 2>"$work/err" &
    cli=$!
    for _ in $(seq 90); do
        kill -0 "$cli" 2>/dev/null || break
        sleep 1
    done
    if kill -0 "$cli" 2>/dev/null; then
        hung=$((hung + 1))
        echo "round $round: HUNG; the program's threads:"
        winedbg --command "backtrace all" 2>&1 |
            awk '/^Backtracing for thread/ {show = /travo-cli/} show' | cut -c1-200
        kill "$cli" 2>/dev/null || true
    fi
    set +e
    wait "$cli"
    status=$?
    set -e
    times=$(awk -F'\t' '/^COM/ && $1 != "COM" {printf "%s %s %s; ", $1, $4, $5}' "$work/err")
    echo "round $round: status $status; $times"
    if [[ $status -ne 0 ]]; then
        failed=$((failed + 1))
        tail -n 5 "$work/emulator.err" "$work/emulator2.err"
    fi
done
echo "$rounds rounds: $failed not successful, $hung of them hung"
[[ $failed -eq 0 ]]
