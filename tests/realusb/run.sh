#!/usr/bin/env bash
# The tools on a real kernel USB-serial driver: a QEMU guest (TCG, no KVM needed) boots the
# host's Debian kernel with a small initramfs made here from busybox-static and the kernel's
# own modules, mounts the host's root read-only over virtio-9p and runs guest.sh from it.
# QEMU's usb-serial device, an FTDI FT232 to the guest (ftdi_sio, /dev/ttyUSB0), sits on a
# qemu-xhci controller; its character device is the tracker emulator's pseudo-terminal on the
# host, opened by QEMU itself. Through QEMU's QMP socket this script pulls the adapter out
# (device_del) and puts it back (device_add, in another socket of the root hub too) whenever
# the guest asks for it on its console ("@@ unplug", "@@ replug <port>"). The guest's making
# and running are common.sh's, shared with web-run.sh (the page in Chromium on the same adapter).
#
#   tests/realusb/run.sh [BUILD_DIR]     (default build/default; needs travo-cli,
#                                         travo-emulator and realusb-window built)
#
# Prints the figures (boot time, unplug to monitor's end, COM numbers) and exits 0 when every
# check passed. Where QEMU cannot run at all it prints "skipped: no qemu" with the reason and
# exits 0.
set -euo pipefail

realusb_name=realusb
realusb_build=${1:-}
realusb_programs=(travo-cli travo-emulator realusb-window)
realusb_guest=guest.sh
# The whole run, boot to power-off, stays below this.
limit_seconds=270
# The guest must see monitor end within this time of the unplug.
monitor_limit=1.0
# shellcheck source=tests/realusb/common.sh
source "$(dirname "$0")/common.sh"

monitor_delay=
window_delay=
com_before=
com_after=
# What this guest asks for besides common.sh's requests.
on_request() {
    local request=$1 argument=$2
    case $request in
        com-before) com_before=$argument ;;
        com-after) com_after=$argument ;;
        monitor-ended)
            monitor_delay=$(seconds_since "$unplugged_at")
            say "monitor ended with status $argument, ${monitor_delay} s after the unplug"
            if ! awk -v d="$monitor_delay" -v l="$monitor_limit" 'BEGIN { exit !(d < l) }'; then
                say "FAIL: monitor ended ${monitor_delay} s after the unplug (limit ${monitor_limit} s)"
                failures=$((failures + 1))
            fi
            ;;
        window-told)
            window_delay=$(seconds_since "$unplugged_at")
            say "the window showed its message ${window_delay} s after the unplug"
            ;;
    esac
}
follow_console on_request

[[ -n $monitor_delay ]] || {
    say "FAIL: monitor's end was never seen"
    failures=$((failures + 1))
}

say "figures: guest boot ${boot} s; unplug to monitor's end ${monitor_delay:-?} s;" \
    "unplug to the window's message ${window_delay:-?} s; COM before ${com_before:-?}," \
    "after the replug ${com_after:-?}; whole test $(seconds_since "$started") s"
if ((failures > 0)); then
    say "FAIL: emulator's log: $(tail -n 5 "$work/emulator.err" | tr '\n' '|')"
    exit 1
fi
say "passed"
