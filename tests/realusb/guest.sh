#!/bin/bash
# The guest's side of the real-USB test (run.sh): the tools against QEMU's FTDI adapter,
# driven by the kernel's ftdi_sio as /dev/ttyUSB0, while the host pulls it out and puts it
# back when asked. Runs from the host's root (read-only, over 9p), as root, with the build's
# programs in $travo_bin. Lines starting with "@@ " are requests to the host; the exit status
# is the number of failed checks.
set -u
bin=${travo_bin:?}
mkdir -p "$HOME"
export XDG_RUNTIME_DIR=/tmp/xdg
mkdir -p "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
work=/tmp/realusb
mkdir -p "$work"
# shellcheck source=tests/realusb/guest-checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/guest-checks.sh"
say() { echo "@@ $*"; }
absent() { [[ ! -e $device ]]; }
finish() {
    echo "info: guest checks done, $failures failed"
    exit "$failures"
}

# The adapter's line of `travo-cli ports`: COM<n>, device, description, tab-separated.
adapter_line() { "$bin/travo-cli" ports | awk -F'\t' -v d="$device" '$2 == d'; }

identify() {
    local out
    out=$(timeout 30 "$bin/travo-cli" --port "$1" identify 2>&1)
    local status=$?
    echo "info: identify $1: status $status: $out"
    [[ $status -eq 0 && $out == Modelo:* ]]
}

check "$device appears" wait_until 30 present || finish
# What the kernel made of QEMU's adapter: an FTDI FT232 driven by ftdi_sio.
usb=$(readlink -f "/sys/class/tty/${device#/dev/}/device/../..")
driver=$(basename "$(readlink -f "/sys/class/tty/${device#/dev/}/device/driver")")
adapter="$(cat "$usb/idVendor"):$(cat "$usb/idProduct") serial $(cat "$usb/serial") on ${usb##*/}"
check "$device is an FTDI FT232 on ftdi_sio ($adapter, $driver)" \
    test "${adapter%% *}:$driver" = "0403:6001:ftdi_sio"

# 1. Listed, with its COM number and its description, then identified.
line=$(adapter_line)
echo "info: ports: $line"
com=$(cut -f1 <<<"$line")
description=$(cut -f3 <<<"$line")
check "$device listed with a COM number (${com:-none})" grep -qxE 'COM[0-9]+' <<<"$com" || finish
check "$device listed with a description ($description)" test -n "$description"
say "com-before $com"
check "identify through $com" identify "$com"

# 1b. While the tool has the port open, the adapter hands the tracker's bytes over at once:
# the driver's latency timer is 1 ms instead of the 16 set here, and 16 again once it closes.
timer=/sys/class/tty/${device#/dev/}/device/latency_timer
echo 16 >"$timer"
timeout 30 "$bin/travo-cli" --port "$com" monitor >"$work/latency.out" 2>&1 &
monitor=$!
wait_until 15 test -s "$work/latency.out"
open_timer=$(cat "$timer")
kill "$monitor"
wait "$monitor" 2>/dev/null
closed_timer=$(cat "$timer")
check "latency timer 1 ms while the port is open ($open_timer), 16 ms after ($closed_timer)" \
    test "$open_timer:$closed_timer" = "1:16"

# 2. monitor ends with status 2 when the adapter is pulled out. The host times it from its
# device_del to the line below, printed the moment monitor returns.
(
    timeout 90 "$bin/travo-cli" --port "$com" monitor >"$work/monitor.out" 2>"$work/monitor.err"
    status=$?
    say "monitor-ended $status"
    echo "$status" >"$work/monitor.status"
) &
# The guest powers off once this script ends, whatever is still running in it.
check "monitor shows status records" wait_until 30 test -s "$work/monitor.out" || finish
say unplug
wait_until 30 test -s "$work/monitor.status"
status=$(cat "$work/monitor.status" 2>/dev/null)
echo "info: monitor said: $(tr '\n' '|' <"$work/monitor.err")"
check "monitor ends with status 2 ($status)" test "$status" -eq 2
check "monitor names the port's failure" \
    grep -q -e '^Erro ao tentar ler da porta\.' -e '^Erro ao tentar escrever na porta\.' \
    "$work/monitor.err"
check "$device gone after the unplug" wait_until 10 absent

# 3. Put back in another socket: the same COM number, and it answers again.
say "replug 2"
check "$device back after the replug" wait_until 30 present || finish
line=$(adapter_line)
echo "info: ports: $line"
again=$(cut -f1 <<<"$line")
say "com-after $again"
check "the same COM number in another socket ($com, then $again)" test "$again" = "$com"
check "identify through $again after the replug" identify "$again"

# 4. The window: under Xvfb when the host's Xvfb runs here, offscreen otherwise.
display=:7
xvfb=
if [[ -x /usr/bin/Xvfb ]]; then
    /usr/bin/Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    if wait_until 30 test -S /tmp/.X11-unix/X${display#:}; then
        echo "info: window on Xvfb $display"
        export DISPLAY=$display QT_QPA_PLATFORM=xcb
    else
        echo "info: Xvfb did not start: $(tail -n 3 "$work/xvfb.log" | tr '\n' '|')"
        kill "$xvfb" 2>/dev/null
        xvfb=
    fi
fi
if [[ -z $xvfb ]]; then
    echo "info: window on the offscreen platform (no Xvfb in the guest)"
    export QT_QPA_PLATFORM=offscreen
fi
timeout 120 "$bin/realusb-window" --com "${com#COM}" --replug-port 1
status=$?
check "the window's checks (status $status)" test "$status" -eq 0
if [[ -n $xvfb ]]; then
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null
fi
finish
