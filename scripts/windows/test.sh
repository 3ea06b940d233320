#!/usr/bin/env bash
# The Windows build, tested under Wine against the Linux emulator:
#   - Qt for Windows from the cache (scripts/windows/build-qt.sh builds it the first time), and
#     Qt's PostgreSQL driver with libpq and OpenSSL from theirs (scripts/windows/build-pq.sh);
#   - the programs cross-built (cmake --preset windows) and installed into a folder as the
#     installer lays them out;
#   - the core's unit tests, cross-built, run once under Wine;
#   - in a private Wine prefix, the emulator's pseudo-terminal mapped as COM9 (a second one as
#     COM10, for an update of both at once); then travo-cli.exe
#     ports, identify, read, the history (in the file, and on a PostgreSQL server over TLS),
#     write with verify, update (the emulator's digest must match the
#     image's; the line raised to 921600 bit/s part way), the headless session on the offscreen platform, the configurator under Xvfb
#     opening the port from its menu, and the pty closed under a running monitor.
# Exits non-zero on the first failure. Needs build/default (the Linux emulator and travo-image),
# which scripts/test.sh builds first; builds them itself when missing.
set -Eeuo pipefail
# A step that fails without a message of its own still says where the script stopped.
# (Not where a failure is expected, between "set +e" and "set -e".)
trap '[[ $- == *e* ]] && echo "FAIL: scripts/windows/test.sh line $LINENO: $BASH_COMMAND" >&2' ERR
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
qt=${TRAVO_QT_WINDOWS:-$HOME/.cache/travo-configurador/qt-6.4.2-mingw}
export TRAVO_QT_WINDOWS=$qt
pq=${TRAVO_PQ_WINDOWS:-$HOME/.cache/travo-configurador/pq-15-mingw}
export TRAVO_PQ_WINDOWS=$pq

scripts/windows/install-deps.sh
if [[ ! -f "$qt/.travo-stamp" ]]; then
    echo "== Qt for Windows is not cached yet: building it first (some 20 minutes on 2 cores, once)"
fi
scripts/windows/build-qt.sh
if [[ ! -f "$pq/.travo-stamp" ]]; then
    echo "== Qt's PostgreSQL driver for Windows is not cached yet: building it first (some 8 minutes on 2 cores, once)"
fi
scripts/windows/build-pq.sh

echo "== cross-build (windows)"
cmake --preset windows -DTRAVO_QT_WINDOWS="$qt" -DTRAVO_PQ_WINDOWS="$pq" >/dev/null
cmake --build --preset windows -j"$(nproc)"
stage=$root/build/windows/stage
rm -rf "$stage"
cmake --install build/windows --prefix "$stage" >/dev/null

if [[ ! -x build/default/bin/travo-emulator || ! -x build/default/bin/travo-image ]]; then
    cmake --preset default >/dev/null
    cmake --build --preset default -j"$(nproc)" --target travo-emulator travo-image
fi

source scripts/windows/wine-env.sh
echo "== core unit tests under Wine"
wine_env_begin
# The test program runs from the build tree: the compiler's runtime DLLs are found through
# WINEPATH (the installed programs carry theirs).
runtime_dirs=$(for dll in libstdc++-6.dll libwinpthread-1.dll; do
    dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)"; done | sort -u |
    while read -r dir; do winepath -w "$dir" 2>/dev/null; done | paste -sd';')
TZ=UTC WINEPATH="$runtime_dirs" timeout 300 wine build/windows/bin/test_core_windows.exe \
    --gtest_brief=1 >"$work/unit" 2>&1 ||
    { tail -n 40 "$work/unit"; fail "core unit tests under Wine"; }
tail -n 2 "$work/unit"
# The serial device and the port list against scripted drivers (USB drivers' codes, waits that
# never complete, Bluetooth, devices Windows did not start): Qt Core from the cache.
TZ=UTC WINEPATH="$runtime_dirs;$(winepath -w "$qt/bin")" timeout 300 \
    wine build/windows/bin/test_serial_windows.exe --gtest_brief=1 >"$work/unit" 2>&1 ||
    { tail -n 60 "$work/unit"; fail "serial tests against scripted drivers under Wine"; }
tail -n 2 "$work/unit"

# The emulator (a Linux program) with a bootloader, on a pty of its own, mapped as COM9; a
# second tracker, COM10, for a station run of two ports at once. COM9's bootloader takes the
# request window and its answers come through a 16-ms USB adapter, as on a laptop's FTDI
# cable; COM10's is an old bootloader that asks one packet at a time.
start_emulator emulator COM9 --bootloader 37 --seed 7 --line-rate 115200 --adapter-latency 16
emulator=${pids[-1]}
emulator_log=$work/emulator.out
start_emulator emulator2 COM10 --bootloader 37 --seed 8 --serial 7654321 --line-rate 115200 \
    --bl-window 1
second_log=$work/emulator2.out
wine_server_restart

echo "== travo-cli.exe"
run 60 travo-cli.exe --version || fail "travo-cli.exe --version"
cat "$work/out"
run 60 travo-cli.exe ports || fail "travo-cli.exe ports"
expect_in_out "COM9" "COM9 is not listed by travo-cli.exe ports"
echo "ports: $(grep COM9 "$work/out")"

run 60 travo-cli.exe --port COM9 identify || { cat "$work/err"; fail "identify"; }
expect_in_out "Modelo: TRAVO-MICRO" "identify"
cat "$work/out"

run 90 travo-cli.exe --port COM9 read -o 'Z:'"$work/profile.json" || { cat "$work/err"; fail "read"; }
grep -q '"records"' "$work/profile.json" || fail "read wrote no profile"
# The identification and the read are in the history, listed through the SQLite built beside
# Qt, with the zone's offset from Windows' own time zones.
run 60 travo-cli.exe history --kind read || { cat "$work/err"; fail "history"; }
expect_in_out '"kind":"read","started":"' "history did not list the read"
expect_in_out '"outcome":"success","outcome_text":"sucesso"' "history did not list the read's outcome"
# In the user's local data folder, as Windows names it: never in the roaming one, which may be
# a network share (no place for SQLite's WAL) and is copied at every logoff.
local_history=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local)/"Configurador TRAVO-MICRO"
roaming_history=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Roaming)/"Configurador TRAVO-MICRO"
[[ -f $local_history/historico.sqlite ]] ||
    fail "the history is not in %LOCALAPPDATA%\\Configurador TRAVO-MICRO"
[[ ! -e $roaming_history/historico.sqlite ]] || fail "a history was made in %APPDATA%"
echo "history: $(wc -l <"$work/out") read(s) listed"
# A history an earlier version kept in %APPDATA% is moved to %LOCALAPPDATA% at the next start
# of any program, with what it holds, and the next job says so, once.
mkdir -p "$roaming_history"
mv "$local_history"/historico.sqlite* "$roaming_history"/
run 60 travo-cli.exe history --kind read || { cat "$work/err"; fail "history, moved from %APPDATA%"; }
expect_in_out '"kind":"read","started":"' "the history moved from %APPDATA% did not list the read"
[[ -f $local_history/historico.sqlite && ! -e $roaming_history/historico.sqlite ]] ||
    fail "the history in %APPDATA% was not moved to %LOCALAPPDATA%"
run 60 travo-cli.exe --port COM9 identify || { cat "$work/err"; fail "identify, after the move"; }
grep -qF "O histórico foi movido de " "$work/err" || { cat "$work/err"; fail "the move was not said"; }
echo "history moved from %APPDATA%: $(tail -n 1 "$work/err")"

# The same history on a team's server: a throwaway PostgreSQL 15 (pg_virtualenv) with TLS on,
# reached through Qt's PostgreSQL driver, libpq and OpenSSL of the installed folder, the
# password from PGPASSWORD. sslmode=require: a connection without TLS would fail.
echo "== the history on a PostgreSQL server"
pg_dir=$work/pg
mkdir -p "$pg_dir" && chmod 755 "$work" "$pg_dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost -keyout "$pg_dir/server.key" \
    -out "$pg_dir/server.crt" >/dev/null 2>&1 || fail "the server's certificate"
chmod 600 "$pg_dir/server.key"
[[ $(id -u) -eq 0 ]] && chown postgres "$pg_dir/server.key" "$pg_dir/server.crt"
pg_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
PGPORT=$pg_port TRAVO_PG_DIR=$pg_dir pg_virtualenv -t -v 15 \
    -o "ssl_cert_file=$pg_dir/server.crt" -o "ssl_key_file=$pg_dir/server.key" \
    sh -c 'echo $$ >"$TRAVO_PG_DIR/pid"; env >"$TRAVO_PG_DIR/env.tmp";
           mv "$TRAVO_PG_DIR/env.tmp" "$TRAVO_PG_DIR/env";
           while [ ! -e "$TRAVO_PG_DIR/stop" ]; do sleep 0.2; done' >"$pg_dir/log" 2>&1 &
pg_virtualenv_pid=$!
for _ in $(seq 600); do [[ -f $pg_dir/env ]] && break; sleep 0.1; done
[[ -f $pg_dir/env ]] || { cat "$pg_dir/log"; fail "pg_virtualenv did not start a server"; }
pids+=("$(cat "$pg_dir/pid")")
PGPASSWORD=$(sed -n 's/^PGPASSWORD=//p' "$pg_dir/env")
PGUSER=$(sed -n 's/^PGUSER=//p' "$pg_dir/env")
export PGPASSWORD PGUSER PGHOST=localhost PGPORT=$pg_port
psql -qX -c "ALTER SYSTEM SET ssl = on" -c "SELECT pg_reload_conf()" postgres >/dev/null
sleep 0.5
[[ $(psql -AtX -c "SHOW ssl" postgres) == on ]] || fail "TLS could not be turned on"
export TRAVO_HISTORY_URL="postgresql://$PGUSER@localhost:$pg_port/postgres?sslmode=require"
# A job sends what this computer's history holds (the identification and the read above,
# and its own) before travo-cli.exe ends.
run 60 travo-cli.exe --port COM9 identify || { cat "$work/err"; fail "identify, with a server"; }
[[ ! -s "$work/err" ]] || { cat "$work/err"; fail "identify, with a server, said something"; }
sent=$(psql -AtX -c "SELECT count(*) FROM entries WHERE computer <> 'BANCADA-2'" postgres)
[[ $sent -ge 3 ]] || fail "the server has $sent entries of this computer, not the 3 or more it holds"
# travo-cli.exe history lists the server's entries: another computer's too.
psql -qX -c "INSERT INTO entries (uid, kind, started_ms, ended_ms, serial, model, firmware,
    new_firmware, port, place, computer, user_name, pid, outcome, message, details, revision)
    VALUES ('outra-bancada-1', 'update', 1700000000000, 1700000009000, 3100999, 61, 18, 33,
    'COM4', 'station', 'BANCADA-2', 'ana', 77, 'success', 'Versão nova OK', '{}', 1)" postgres
run 60 travo-cli.exe history || { cat "$work/err"; fail "history, from the server"; }
expect_in_out '"computer":"BANCADA-2"' "history did not list the server's entries"
expect_in_out '"kind":"identify"' "history did not list this computer's entries from the server"
echo "history on the server: $sent entries sent by travo-cli.exe over TLS; $(wc -l <"$work/out") listed"
unset TRAVO_HISTORY_URL PGPASSWORD
touch "$pg_dir/stop"
wait "$pg_virtualenv_pid" || true
# A profile saved over a file another program holds without sharing (a spreadsheet, an
# antivirus scan): held for 1 s, the save waits and succeeds; held for 5 s, it gives up with
# status 9, says the file is open in another program, and the old file stays whole.
hold() {
    : >"$work/hold.out"
    WINEPATH="$runtime_dirs" wine build/windows/bin/hold_file.exe 'Z:'"$work/held.json" "$1" \
        >"$work/hold.out" 2>&1 &
    holder=$!
    pids+=("$holder")
    for _ in $(seq 300); do
        grep -q held "$work/hold.out" && return 0
        sleep 0.1
    done
    cat "$work/hold.out"
    fail "hold_file.exe did not hold the file"
}
printf 'antigo' >"$work/held.json"
hold 1
run 90 travo-cli.exe --port COM9 read -o 'Z:'"$work/held.json" ||
    { cat "$work/err"; fail "a save over a file held for 1 s"; }
grep -q '"records"' "$work/held.json" || fail "the profile did not replace the file held for 1 s"
wait "$holder"
printf 'antigo' >"$work/held.json"
hold 5
set +e
run 90 travo-cli.exe --port COM9 read -o 'Z:'"$work/held.json"
status=$?
set -e
wait "$holder"
[[ $status -eq 9 ]] || { cat "$work/err"; fail "a save over a file held for 5 s ended with $status"; }
grep -qF "(o arquivo está aberto em outro programa)." "$work/err" ||
    { cat "$work/err"; fail "a save over a held file did not say another program has it"; }
[[ $(cat "$work/held.json") == antigo ]] || fail "the held file did not stay as it was"
echo "held file: saved after 1 s; after 5 s \"$(tail -n 1 "$work/err")\""

# The profile written back with verify: every record goes out and is read back; the emulator
# prints each record it stores.
stored_before=$(grep -c '^record ' "$emulator_log")
run 120 travo-cli.exe --port COM9 write 'Z:'"$work/profile.json" ||
    { cat "$work/out" "$work/err"; fail "write"; }
stored=$(( $(grep -c '^record ' "$emulator_log") - stored_before ))
(( stored >= 8 )) || { cat "$work/out"; fail "the emulator stored $stored records, not every one"; }
grep -q "CONFIGURAÇÃO DE INTERVALO DE POSIÇÃO" "$work/out" || { cat "$work/out"; fail "write printed no table"; }
echo "write: $stored records stored, read back and compared"

# An image of 40000 bytes (209 packets), made by the Windows travo-image.exe: with the
# emulator paced as a serial line, long enough for the line to be raised part way.
head -c 40000 /dev/urandom >"$work/firmware.bin"
run 60 travo-image.exe make --model 37 --version 0x13 --id 1 --time 1700000000 \
    'Z:'"$work/firmware.bin" -o 'Z:'"$work/image.bin" || { cat "$work/err"; fail "travo-image.exe make"; }
run 60 travo-image.exe info 'Z:'"$work/image.bin" || fail "travo-image.exe info"
run 300 travo-cli.exe --port COM9 update 'Z:'"$work/image.bin" ||
    { cat "$work/out" "$work/err"; fail "update"; }
digest=$(sha256sum "$work/firmware.bin" | cut -d' ' -f1)
grep -q "^firmware 209 40000 $digest" "$emulator_log" ||
    { grep '^firmware' "$emulator_log" >&2; fail "the emulator's digest does not match the image"; }
echo "update: 209 packets, digest matches"
# The transfer ran on the raised line: the Windows port changed its rate with the bootloader
# (the emulator hears a tool only at the rate it is at itself).
if ! grep -q 'line rate 921600' "$work/emulator.err"; then
    tail -n 40 "$work/emulator.err" >&2
    fail "the update did not raise the line to 921600 bit/s"
fi
echo "update, the emulator's rate changes and verdict: $(grep -oE 'line rate [0-9]+ bit/s|-> 0x36 [0-9A-F]+' "$work/emulator.err" | paste -sd',')"

# Both trackers at once from one travo-cli.exe: both updated, one JSON line per event (the
# output is not a console), the table on standard error.
first_before=$(grep -c "^firmware 209 40000 $digest" "$emulator_log")
run 300 travo-cli.exe --port COM9,COM10 update 'Z:'"$work/image.bin" ||
    { cat "$work/out" "$work/err"; tail -n 20 "$work/emulator.err" "$work/emulator2.err";
      fail "a station update of COM9 and COM10"; }
(( $(grep -c "^firmware 209 40000 $digest" "$emulator_log") > first_before )) &&
    grep -q "^firmware 209 40000 $digest" "$second_log" ||
    { cat "$work/err"; fail "the station did not update both trackers"; }
expect_in_out '"event":"summary","status":0' "the station's JSON lines have no successful summary"
grep -qP '^COM10\t7654321\tTRAVO-MICRO\tOK\t' "$work/err" ||
    { cat "$work/err"; fail "the station's table has no row for COM10"; }
# The request window: agreed with COM9's bootloader, ignored by COM10's.
grep -q -- '<- 0xB8 request window offer (1 payload bytes), -> 0x38 08' "$work/emulator.err" ||
    { grep -- '0xB8' "$work/emulator.err" >&2; fail "COM9's bootloader did not take the window"; }
grep -q -- '<- 0xB8 request window offer (1 payload bytes), no reply' "$work/emulator2.err" ||
    { grep -- '0xB8' "$work/emulator2.err" >&2; fail "COM10's old bootloader was not offered the window"; }
echo "station: COM9 and COM10 updated at once (the request window taken by COM9, ignored by COM10)"

# NUL is no console (the C library's isatty says it is): the station's output into it is the
# JSON lines, its table on standard error, not lines redrawn for a terminal nobody sees.
timeout 60 wine cmd /c "$(winepath -w "$stage/travo-cli.exe") --port COM9,COM10 identify > NUL" \
    >"$work/out" 2>"$work/err" || { cat "$work/err"; fail "a station's output into NUL"; }
grep -qP '^COM\tSerial\tModelo' "$work/err" ||
    { cat "$work/out" "$work/err"; fail "output into NUL was taken for a terminal"; }
echo "NUL: not a terminal, the table on standard error"

# The console closed during an update: Windows calls the control handler on a thread of its
# own and ends the process when it returns. The handler holds until the update has been
# cancelled with the tracker (the emulator hears the 0xB3 first) and its last entry written
# into the history: the newest update listed has ended, not left running (which the next
# start would call interrupted).
newest_update_ended() {
    run 60 travo-cli.exe history --kind update || { cat "$work/err"; fail "history, after $1"; }
    head -n 1 "$work/out" | grep -qF '"outcome":"update-failed"' ||
        { head -n 1 "$work/out"; fail "the update's last entry was lost at $1"; }
}
WINEPATH="$runtime_dirs;$(winepath -w "$qt/bin");$(winepath -w "$stage")" timeout 120 \
    wine build/windows/bin/console_close_test.exe COM9 'Z:'"$work/image.bin" \
    'Z:'"$work/emulator.err" >"$work/out" 2>"$work/err" ||
    { cat "$work/out" "$work/err"; tail -n 20 "$work/emulator.err"; fail "the console closed during an update"; }
tail -n 1 "$work/err"
newest_update_ended "a console closed"
# A logoff during travo-cli.exe's update: no console event reaches a program that loads user32,
# so its own hidden window answers WM_QUERYENDSESSION and WM_ENDSESSION, sent by a second
# program as the session manager sends them. Windows (Wine's desktop) needs a display for
# top-level windows: Xvfb for this run only.
cli_display=:$((70 + RANDOM % 20))
Xvfb "$cli_display" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
pids+=("$!")
cli_xvfb=$!
for _ in $(seq 50); do DISPLAY=$cli_display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
wine_server_restart
DISPLAY=$cli_display WINEPATH="$runtime_dirs;$(winepath -w "$qt/bin")" timeout 120 \
    wine build/windows/bin/cli_session_end_test.exe 'Z:'"$stage/travo-cli.exe" COM9 \
    'Z:'"$work/image.bin" 'Z:'"$work/emulator.err" >"$work/out" 2>"$work/err" ||
    { cat "$work/out" "$work/err"; tail -n 20 "$work/emulator.err"; fail "a logoff during travo-cli.exe's update"; }
tail -n 1 "$work/err"
kill "$cli_xvfb"
wine_server_restart
newest_update_ended "a logoff"
# The window session below opens the last port of its menu: COM9 again.
wine reg delete 'HKLM\Software\Wine\Ports' /v COM10 /f >/dev/null 2>&1
wine_server_restart

echo "== headless session (offscreen)"
# Wine hides the host's QT_* variables from Windows programs (they describe the host's Qt) and
# passes WINEQT_* on as QT_*.
WINEQT_QPA_PLATFORM=offscreen run 60 travo-headless-session.exe --com 9 --screenshot 'Z:'"$work/headless.png" ||
    { cat "$work/out" "$work/err"; fail "headless session"; }
expect_in_out "TRAVO-MICRO" "the headless session shows no identification"
grep -a 'panel' "$work/out"
run 60 travo-headless-session.exe -platform offscreen --com 9 --screenshot 'Z:'"$work/headless2.png" ||
    { cat "$work/out" "$work/err"; fail "headless session with -platform offscreen"; }

echo "== the configurator under Xvfb, the port opened from its menu"
scripts/windows/window-session.sh "$stage" "$work" "$work/emulator.err"
wine_server_restart

echo "== the port closed under a running monitor"
timeout 60 wine "$stage/travo-cli.exe" --port COM9 monitor >"$work/monitor.out" 2>"$work/monitor.err" &
monitor=$!
pids+=("$monitor")
for _ in $(seq 100); do
    [[ -s "$work/monitor.out" ]] && break
    sleep 0.1
done
[[ -s "$work/monitor.out" ]] || fail "monitor printed nothing"
# A port another program holds is refused as such.
set +e
run 60 travo-cli.exe --port COM9 identify
status=$?
set -e
[[ $status -eq 2 ]] || { cat "$work/err"; fail "a second program on COM9 ended with $status, not 2"; }
grep -qF "em uso por outro programa" "$work/err" ||
    { cat "$work/err"; fail "a second program on COM9 was not told the port is in use"; }
echo "busy: $(tail -n 1 "$work/err")"
kill "$emulator"
set +e
wait "$monitor"
status=$?
set -e
[[ $status -eq 2 ]] || { cat "$work/monitor.err"; fail "monitor ended with $status, not 2"; }
grep -qF "Erro ao tentar ler da porta." "$work/monitor.err" ||
    { cat "$work/monitor.err"; fail "monitor did not say the port failed"; }
echo "monitor: status 2, \"$(grep -F "Erro ao tentar ler da porta." "$work/monitor.err")\""

echo "== the installer and the zip"
trap - EXIT
wine_env_cleanup
unset LD_PRELOAD WINEPREFIX
scripts/windows/package.sh | tee "$root/build/windows/package.log"
installer=$(sed -n 's/^Installer: //p' "$root/build/windows/package.log")
zip=$(sed -n 's/^Zip: //p' "$root/build/windows/package.log")
scripts/windows/check-package.sh "$installer" "$zip"
echo "== Windows tests passed"
