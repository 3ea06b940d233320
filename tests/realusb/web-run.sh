#!/usr/bin/env bash
# The page in Chromium through Web Serial on a real kernel USB-serial driver: the QEMU guest of
# run.sh (common.sh: the host's Debian kernel under TCG, the host's root read-only over 9p,
# QEMU's FTDI adapter driven by ftdi_sio as /dev/ttyUSB0, its other end the tracker emulator's
# pseudo-terminal on this host) runs web-guest.sh, which starts udevd, grants the page's origin
# the adapter through Chromium's managed policy, serves the built page on localhost and drives
# Debian's Chromium with playwright-core (web-page.mjs): the page opens the port with
# navigator.serial, identifies the tracker, writes a tab and reads it back, sees the adapter
# pulled out (device_del) and opens it again once it is back (device_add).
#
#   tests/realusb/web-run.sh [BUILD_DIR] [SITE]   (default build/default and build/web/site;
#                                                 needs travo-emulator, the built page and
#                                                 web/node_modules: cd web && npm ci)
#
# Prints the figures (boot to Chromium ready, port granted to the first identification, unplug
# to the page's message) and exits 0 when every check passed. Where QEMU cannot run at all it
# prints "skipped: no qemu" with the reason and exits 0.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
realusb_name=realusb-web
realusb_build=${1:-}
realusb_programs=(travo-emulator)
realusb_guest=web-guest.sh
# Chromium, Node and udevd beside the kernel: more than the tools' run needs.
realusb_memory=2048
# The whole run, boot to power-off, stays below this: a guard against a hang, not a measure
# (under TCG, Chromium's pace follows the machine's load).
limit_seconds=480

# Where QEMU is missing, the skip comes before what only the guest would need.
if ! command -v qemu-system-x86_64 >/dev/null; then
    echo "skipped: no qemu (qemu-system-x86_64 is not installed (Debian package qemu-system-x86))"
    exit 0
fi
site=${2:-${TRAVO_WEB_SITE:-$here/../../build/web/site}}
for needed in "$site/index.html" "$here/../../web/node_modules/playwright-core/package.json" \
    /usr/bin/chromium /usr/bin/node /usr/bin/udevadm; do
    [[ -e $needed ]] || {
        echo "realusb-web: FAIL: $needed is missing (scripts/install-deps.sh test;" \
            "cd web && npm ci; scripts/web-build.sh)" >&2
        exit 1
    }
done
realusb_site=$(cd "$site" && pwd)
# The tracker takes firmware updates; the page updates it with a small image made here, in the
# build's bin directory, which the guest sees at the same path.
realusb_emulator_args=(--bootloader 37 --bl-write-time 0)
build_bin=$(cd "${1:-$here/../../build/default}" && pwd)/bin
update_image=$build_bin/realusb-web-image.bin
head -c 9550 /dev/urandom >"$build_bin/realusb-web-firmware.bin"
"$build_bin/travo-image" make --model 37 --version 0x13 --id 7 --time 1700000000 \
    "$build_bin/realusb-web-firmware.bin" -o "$update_image" >/dev/null
# shellcheck source=tests/realusb/common.sh
source "$here/common.sh"

chromium_ready=
identified=
message_delay=
written=
updated=
# What this guest asks for besides common.sh's requests.
on_request() {
    local request=$1 argument=$2
    case $request in
        chromium-ready)
            chromium_ready=$(seconds_since "$qemu_started")
            say "Chromium ready ${chromium_ready} s from QEMU's start"
            ;;
        identified) identified=$argument ;;
        # The interval written in the settings' first field: the tracker must have stored it.
        written) written=$argument ;;
        updated) updated=$argument ;;
        message-shown)
            message_delay=$(seconds_since "$unplugged_at")
            say "the page showed its message ${message_delay} s after the unplug"
            ;;
    esac
}
follow_console on_request

# What the tracker was asked and answered, in order.
sed 's/^/tracker| /' "$work/emulator.err"

# The tracker's record 2 after the write: 02, then the interval (seconds, 32 bits big-endian).
stored=$(awk 'seen && $1 == "record" && $2 == "2" { last = $3 } $1 == "ready" { seen = 1 }
              END { print last }' "$emulator_out")
say "the tracker stored: ${stored:+record 2 }${stored:-nothing}"
if [[ -z $written ]]; then
    say "FAIL: the page never wrote the settings"
    failures=$((failures + 1))
elif [[ $stored != 02$(printf '%08X' "$written")* ]]; then
    say "FAIL: the tracker did not store the interval the page wrote ($written)"
    failures=$((failures + 1))
fi
# The image the page sent, whole: the bootloader's verdict 8 and its line.
if ! grep -q '^firmware 50 ' "$emulator_out"; then
    say "FAIL: the tracker did not take the image the page sent (${updated:-no update})"
    failures=$((failures + 1))
fi
for figure in chromium_ready identified message_delay updated; do
    [[ -n ${!figure} ]] || {
        say "FAIL: no $figure from the guest"
        failures=$((failures + 1))
    }
done

say "figures: guest boot ${boot} s; boot to Chromium ready ${chromium_ready:-?} s;" \
    "port granted to the first identification ${identified:-?} s;" \
    "unplug to the page's message ${message_delay:-?} s; a 50-packet update ${updated:-?} s; whole test $(seconds_since "$started") s"
if ((failures > 0)); then
    say "FAIL: emulator's log: $(tail -n 5 "$work/emulator.err" | tr '\n' '|')"
    exit 1
fi
say "passed"
