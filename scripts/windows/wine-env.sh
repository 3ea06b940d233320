# Sourced by the Windows scripts (test.sh, soak-station.sh) from the repository's root, under
# "set -Eeuo pipefail": a private Wine prefix in a work folder removed at exit, the pty
# library that answers the modem-line ioctls, and helpers to run the stage's programs and to
# put an emulator on a COM port.
#   wine_env_begin          the work folder ($work), the prefix started (tried twice)
#   start_emulator VAR COMn ARGS...   an emulator with ARGS, its pty mapped as COMn; its stdout
#                           in $work/VAR.out, stderr in $work/VAR.err, its pid added to $pids
#   run SECONDS PROGRAM ARGS...       a program of $stage, output to $work/out and $work/err

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

wine_env_begin() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/travo-wine.XXXXXX")
    pids=()
    trap wine_env_cleanup EXIT
    # The pty answers the modem-line ioctls as a COM port does (see the library's comment).
    gcc -shared -fPIC -O2 -o "$work/libptymodem.so" tests/windows/pty_modem_lines.c -ldl
    export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    export LD_PRELOAD=$work/libptymodem.so
    unset DISPLAY QT_QPA_PLATFORM
    if ! wineboot -i >"$work/wineboot.log" 2>&1; then
        # A new prefix's first start can fail on a loaded machine: once more before giving up.
        wine_server_restart
        wineboot -i >"$work/wineboot.log" 2>&1 || { tail -n 20 "$work/wineboot.log" >&2; fail "wineboot"; }
    fi
}

wine_env_cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wineserver -k 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}

# Ends the prefix's programs, so that a change of its registry (a COM port) is read afresh.
wine_server_restart() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}

start_emulator() {
    local name=$1 com=$2
    shift 2
    build/default/bin/travo-emulator --no-register "$@" >"$work/$name.out" 2>"$work/$name.err" &
    pids+=("$!")
    for _ in $(seq 50); do
        grep -q '^ready' "$work/$name.out" && break
        sleep 0.1
    done
    local pty
    pty=$(awk '/^device / {print $2; exit}' "$work/$name.out")
    [[ -n "$pty" ]] || fail "the emulator for $com did not start"
    wine reg add 'HKLM\Software\Wine\Ports' /v "$com" /d "$pty" /f >/dev/null 2>&1
    echo "$com: $pty"
}

run() {
    local seconds=$1
    shift
    local program=$1
    shift
    timeout --kill-after=5 "$seconds" wine "$stage/$program" "$@" >"$work/out" 2>"$work/err"
}

expect_in_out() {
    grep -qF -- "$1" "$work/out" || { cat "$work/out" "$work/err" >&2; fail "$2"; }
}
