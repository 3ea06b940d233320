#!/bin/bash
# The guest's side of the page's real-USB test (web-run.sh): udevd gives QEMU's FTDI adapter
# (ftdi_sio, /dev/ttyUSB0) its USB ids, Chromium's managed policy grants the page's origin
# FTDI's adapters, serve.mjs serves the built page on localhost (a secure context), and
# web-page.mjs drives Chromium through it with Web Serial. Runs from the host's root
# (read-only, over 9p), as root, with the tree in $travo_tree and the page in $travo_site.
# Lines starting with "@@ " are requests to the host; the exit status is the number of failed
# checks.
set -u
# It mounts over /etc and starts udevd: only ever in the guest that init.sh runs it in.
if ! grep -qw 'travo_guest=web-guest.sh' /proc/cmdline; then
    echo "web-guest.sh runs inside web-run.sh's guest only" >&2
    exit 1
fi
tree=${travo_tree:?}
site=${travo_site:?}
mkdir -p "$HOME"
work=/tmp/realusb-web
mkdir -p "$work"
# shellcheck source=tests/realusb/guest-checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/guest-checks.sh"
port=8731
origin=http://localhost:$port
clock() { cut -d' ' -f1 /proc/uptime; }
finish() {
    echo "info: guest checks done, $failures failed"
    exit "$failures"
}
# The property udev gave the adapter, from its database.
udev_property() { udevadm info --query=property --name="$device" 2>/dev/null | sed -n "s/^$1=//p"; }

check "$device appears" wait_until 30 present || finish

# 1. The policy: the page's origin may open FTDI's adapters (USB vendor 1027) without the
# chooser. Chromium reads /etc/chromium/policies/managed when it starts; the root is read-only,
# so a tmpfs holds the directory (over /etc/chromium, with its files copied, where the
# directory does not exist).
policies=/etc/chromium/policies/managed
if [[ ! -d $policies ]]; then
    cp -a /etc/chromium "$work/etc-chromium"
    mount -t tmpfs tmpfs /etc/chromium
    cp -a "$work/etc-chromium/." /etc/chromium/
    mkdir -p "$policies"
else
    mount -t tmpfs tmpfs "$policies"
fi
printf '{ "SerialAllowUsbDevicesForUrls": [ { "devices": [ { "vendor_id": 1027 } ], "urls": [ "%s" ] } ] }\n' \
    "$origin" >"$policies/travo-serial.json"

# 2. Under TCG, starting Chromium takes longest: it starts now and opens the page once told
# (web-page.mjs waits for $go to hold "go"; "stop" ends it), while udev and the server start.
# It asks the host for the unplug and the replug itself.
go=$work/go
rm -f "$go"
timeout 420 node "$tree/tests/realusb/web-page.mjs" "$origin/" "$go" "${travo_bin:?}/realusb-web-image.bin" &
driver=$!
# tell WORD: hands web-page.mjs its word, once.
tell() { [[ -e $go ]] || echo "$1" >"$go"; }
stop() {
    tell stop
    wait "$driver"
    finish
}

# 3. The page, served as the user's own machine would: on localhost (the guest's loopback
# interface is down until raised here).
ip link set lo up
node "$tree/web/serve.mjs" "$site" --port "$port" >"$work/serve.out" 2>&1 &
server=$!

# 4. udevd: Chromium lists only the serial ports udev knows, with their USB ids from it. It
# and udevadm refuse to act in a chroot unless told; the database goes to /run (a tmpfs here).
# Only the USB devices and the terminals matter here.
export SYSTEMD_IGNORE_CHROOT=1
/lib/systemd/systemd-udevd --daemon >"$work/udevd.log" 2>&1 ||
    fail "systemd-udevd did not start: $(tr '\n' '|' <"$work/udevd.log")"
udevadm trigger --action=add --subsystem-match=usb --subsystem-match=tty
udevadm settle --timeout=60
ids="$(udev_property ID_VENDOR_ID):$(udev_property ID_MODEL_ID) serial $(udev_property ID_SERIAL_SHORT)"
check "udev knows $device as FTDI's FT232 ($ids, at $(clock) s)" test "${ids%% *}" = "0403:6001" || stop

wait_until 60 grep -q "localhost:$port" "$work/serve.out"
check "the page served on $origin (at $(clock) s)" grep -q "localhost:$port" "$work/serve.out" || {
    echo "info: serve.mjs: $(tr '\n' '|' <"$work/serve.out")"
    stop
}

# 5. The page in Chromium, through navigator.serial.
tell go
wait "$driver"
status=$?
check "the page's checks (status $status)" test "$status" -eq 0
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
finish
