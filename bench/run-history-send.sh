#!/usr/bin/env bash
# Runs bench_history_send against a throwaway PostgreSQL 15 server (pg_virtualenv, from
# postgresql-common), in a database of its own, over TCP on this computer.
#   bench/run-history-send.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/default}
bench=$(cd "$build" && pwd)/bin/bench_history_send
PGPORT=${PGPORT:-55432} pg_virtualenv -t -v 15 sh -c '
    psql -q -c "CREATE DATABASE bench" &&
    TRAVO_HISTORY_URL="postgresql://$PGUSER@localhost:$PGPORT/bench" "$0"' "$bench"
