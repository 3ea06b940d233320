#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the unit and end-to-end tests, the page
# in Chromium on the emulator and, through Web Serial, on a real USB-serial driver in a QEMU
# guest, the tools on that driver in the guest, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and each fuzz target for a few seconds. Exits non-zero on any
# failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

jobs=$(nproc)
# Most tests wait on an emulated line, a pseudo-terminal or a server, using little CPU: twice as
# many at once as there are cores (the sanitizers' tests, heavier, one more than the cores).
test_jobs=$((jobs * 2))
sanitizer_test_jobs=$((jobs + 1))
fuzz_seconds=${FUZZ_SECONDS:-10}

echo "== build and test (default)"
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$test_jobs"

echo "== the page in a browser (build/web)"
if [[ -x scripts/web-build.sh ]]; then
    scripts/web-build.sh
    # The page's tests drive Debian's Chromium (web/tests/harness.mjs): npm fetches no browser.
    (cd web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
    (cd web && node --test tests/)

    echo "== the page through Web Serial on a real USB-serial driver, in a QEMU guest"
    tests/realusb/web-run.sh build/default build/web/site
else
    echo "skipped: scripts/web-build.sh, which builds the page, is not there"
fi

echo "== the tools on a real kernel USB-serial driver, in a QEMU guest (build/default)"
tests/realusb/run.sh build/default

echo "== build and test (address and undefined behaviour sanitizers)"
cmake --preset sanitizer >/dev/null
cmake --build --preset sanitizer -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
    ctest --preset sanitizer -j"$sanitizer_test_jobs"

echo "== fuzz targets (${fuzz_seconds} s each)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"
for target in build/fuzz/bin/*_fuzz; do
    name=$(basename "$target")
    corpus=$(mktemp -d)
    seeds="fuzz/corpus/${name%_fuzz}"
    [[ -d "$seeds" ]] && cp "$seeds"/* "$corpus"/
    echo "-- $name"
    log="$corpus.log"
    if ! "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 "$corpus" >"$log" 2>&1; then
        cat "$log"
        echo "$name failed" >&2
        exit 1
    fi
    tail -n 3 "$log"
    rm -rf "$corpus" "$log"
done

echo "== desktop entry, Debian package and installed programs (build/default)"
scripts/check-package.sh build/default

echo "== Windows: cross-built, tested under Wine, installer checked"
scripts/windows/test.sh
echo "== all tests passed"
