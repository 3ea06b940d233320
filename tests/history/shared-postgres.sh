#!/usr/bin/env bash
# One throwaway PostgreSQL 15 server for a whole ctest run, shared by the history's tests that
# need no server of their own (PostgresServer attaches to it through TRAVO_TEST_POSTGRES).
#   shared-postgres.sh start DIR   starts it (pg_virtualenv, in the background) and returns once
#                                  it answers, its connection environment in DIR/env
#   shared-postgres.sh stop DIR    stops it and drops its cluster
# A server left by an interrupted run is stopped before the next one starts, and one whose stop
# never comes ends by itself after four hours.
set -euo pipefail
action=${1:?start or stop}
dir=${2:?the folder of the server}

# The background pg_virtualenv of DIR, if it still runs.
running_pid() {
    [[ -f $dir/pid ]] || return 1
    local pid
    pid=$(<"$dir/pid")
    [[ $pid =~ ^[0-9]+$ ]] && [[ -r /proc/$pid/cmdline ]] || return 1
    # Its command line names DIR: a process that merely took its number is left alone.
    tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "pg_virtualenv" || return 1
    tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qxF -- "$dir" || return 1
    echo "$pid"
}

stop() {
    local pid
    if pid=$(running_pid); then
        touch "$dir/stop"
        # Its cluster is stopped and dropped before it ends.
        for ((k = 0; k < 600; ++k)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            echo "pg_virtualenv did not end; terminated" >&2
            kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
        fi
    fi
    rm -f "$dir/pid" "$dir/env" "$dir/env.tmp" "$dir/stop"
}

start() {
    stop
    mkdir -p "$dir"
    chmod 700 "$dir"
    umask 077
    # The ports the kernel hands out for outgoing connections and other servers' free ports
    # (32768 and up) are avoided; a port taken meanwhile fails the start, and another is tried.
    for attempt in 1 2 3 4 5; do
        local port=$((20000 + RANDOM % 12000))
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            continue
        fi
        rm -f "$dir/env" "$dir/env.tmp" "$dir/stop"
        PGPORT=$port setsid pg_virtualenv -t -v 15 sh -c '
            env > "$1/env.tmp" && mv "$1/env.tmp" "$1/env" || exit 1
            k=0
            while [ ! -e "$1/stop" ] && [ $k -lt 72000 ]; do sleep 0.2; k=$((k + 1)); done' \
            sh "$dir" >"$dir/log" 2>&1 </dev/null &
        local pid=$!
        echo "$pid" >"$dir/pid"
        for ((k = 0; k < 1800; ++k)); do
            if [[ -s $dir/env ]]; then
                echo "PostgreSQL 15 on port $port for this run's history tests ($dir)"
                return 0
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        echo "attempt $attempt on port $port:" >&2
        cat "$dir/log" >&2
        stop
    done
    echo "no PostgreSQL server could be started" >&2
    return 1
}

case $action in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
