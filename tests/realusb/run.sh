#!/usr/bin/env bash
# The tools on a real kernel USB-serial driver: a QEMU guest (TCG, no KVM needed) boots the
# host's Debian kernel with a small initramfs made here from busybox-static and the kernel's
# own modules, mounts the host's root read-only over virtio-9p and runs guest.sh from it.
# QEMU's usb-serial device, an FTDI FT232 to the guest (ftdi_sio, /dev/ttyUSB0), sits on a
# qemu-xhci controller; its character device is the tracker emulator's pseudo-terminal on the
# host, opened by QEMU itself. Through QEMU's QMP socket this script pulls the adapter out
# (device_del) and puts it back (device_add, in another socket of the root hub too) whenever
# the guest asks for it on its console ("@@ unplug", "@@ replug <port>").
#
#   tests/realusb/run.sh [BUILD_DIR]     (default build/default; needs travo-cli,
#                                         travo-emulator and realusb-window built)
#
# Prints the figures (boot time, unplug to monitor's end, COM numbers) and exits 0 when every
# check passed. Where QEMU cannot run at all it prints "skipped: no qemu" with the reason and
# exits 0.
set -euo pipefail

tree=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$tree/build/default}" && pwd)
bin=$build/bin
# The whole run, boot to power-off, stays below this.
limit_seconds=270
# The guest must see monitor end within this time of the unplug.
monitor_limit=1.0
adapter_serial=TRV20A7X
started=$EPOCHREALTIME

say() { echo "realusb: $*"; }
die() {
    say "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "skipped: no qemu ($*)"
    exit 0
}
# seconds_since START: seconds from an $EPOCHREALTIME to now, to the millisecond.
seconds_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'; }

command -v qemu-system-x86_64 >/dev/null ||
    skip "qemu-system-x86_64 is not installed (Debian package qemu-system-x86)"
command -v socat >/dev/null || die "socat is missing (scripts/install-deps.sh installs it)"
busybox=/bin/busybox
if ! [[ -x $busybox ]] || ! LC_ALL=C file -L "$busybox" | grep -q 'statically linked'; then
    die "$busybox is not a static busybox (Debian package busybox-static)"
fi
for program in travo-cli travo-emulator realusb-window; do
    [[ -x $bin/$program ]] || die "$bin/$program is missing: build it first"
done
[[ $tree != *[[:space:]]* && $bin != *[[:space:]]* ]] ||
    die "the tree's path holds a space; the guest gets it on the kernel command line"

# The newest kernel whose modules are installed.
kernel=
for candidate in $(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
    version=${candidate#/boot/vmlinuz-}
    if [[ -r $candidate && -f /lib/modules/$version/modules.dep ]]; then
        kernel=$candidate
        break
    fi
done
[[ -n $kernel ]] || die "no kernel with its modules in /boot (Debian package linux-image-amd64)"
modules_dir=/lib/modules/$version

work=$(mktemp -d "${TMPDIR:-/tmp}/travo-realusb.XXXXXX")
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- The initramfs: busybox, the drivers and init.sh. Nothing of it is kept. ---------------
initramfs=$work/initramfs
mkdir -p "$initramfs"/{bin,modules,proc,sys,dev,host}
cp "$busybox" "$initramfs/bin/busybox"
cp "$tree/tests/realusb/init.sh" "$initramfs/init"
chmod 0755 "$initramfs/init"

declare -A packed=()
# pack_module PATH: the module (relative to modules_dir) after what it depends on.
pack_module() {
    local path=$1 deps dep name
    [[ -n ${packed[$path]:-} ]] && return 0
    packed[$path]=1
    deps=$(awk -v p="$path:" '$1 == p { $1 = ""; print }' "$modules_dir/modules.dep")
    for dep in $deps; do
        pack_module "$dep"
    done
    name=$(basename "$path")
    case $name in
        *.ko.xz) xz -dc "$modules_dir/$path" >"$initramfs/modules/${name%.xz}" ;;
        *.ko.zst) zstd -qdc "$modules_dir/$path" >"$initramfs/modules/${name%.zst}" ;;
        *.ko.gz) gzip -dc "$modules_dir/$path" >"$initramfs/modules/${name%.gz}" ;;
        *) cp "$modules_dir/$path" "$initramfs/modules/$name" ;;
    esac
    basename "${name%.ko*}.ko" >>"$initramfs/modules/order"
}
# The xHCI controller, the FTDI driver, 9p over virtio on PCI. A driver built into the kernel
# needs nothing.
touch "$initramfs/modules/order"
for module in xhci-pci ftdi_sio virtio_pci 9pnet_virtio 9p; do
    path=$(awk -F: -v m="$module" '{ n = $1; sub(".*/", "", n); sub("\\.ko.*", "", n);
                                      gsub("-", "_", n); x = m; gsub("-", "_", x);
                                      if (n == x) { print $1; exit } }' "$modules_dir/modules.dep")
    if [[ -n $path ]]; then
        pack_module "$path"
    else
        grep -q "/${module//[-_]/[-_]}\.ko" "$modules_dir/modules.builtin" 2>/dev/null ||
            die "kernel $version has no module $module"
    fi
done
(cd "$initramfs" && find . | "$busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$work/initrd.gz"

# Under TCG, unpacking the compressed kernel takes the guest longer than booting it: QEMU
# starts the uncompressed image straight at its PVH entry when the kernel has one (Debian's
# has, xz-compressed). Otherwise the compressed image boots as it is.
boot_image=$kernel
offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$kernel" 2>/dev/null | head -n 1 | cut -d: -f1 || true)
if [[ -n $offset ]] && command -v readelf >/dev/null; then
    tail -c +$((offset + 1)) "$kernel" | xz -dc >"$work/vmlinux" 2>/dev/null || true
    # The PVH entry is the Xen note of type 18 (XEN_ELFNOTE_PHYS32_ENTRY).
    if readelf -n "$work/vmlinux" 2>/dev/null | grep -q '(0x00000012)'; then
        boot_image=$work/vmlinux
    fi
fi
say "kernel $version ($([[ $boot_image == "$kernel" ]] && echo compressed image || echo PVH entry))," \
    "initramfs of $(wc -l <"$initramfs/modules/order") modules"

# --- The tracker: the emulator on a pseudo-terminal of the host. -----------------------------
"$bin/travo-emulator" --no-register >"$work/emulator.out" 2>"$work/emulator.err" &
pids+=("$!")
for _ in $(seq 200); do
    grep -q '^ready' "$work/emulator.out" && break
    sleep 0.05
done
pty=$(awk '$1 == "device" { print $2; exit }' "$work/emulator.out")
if [[ -z $pty ]] || ! grep -q '^ready' "$work/emulator.out"; then
    die "the emulator did not start: $(cat "$work/emulator.err")"
fi

# --- The guest. ----------------------------------------------------------------------------
console=$work/console.log
qmp_socket=$work/qmp.sock
: >"$console"
qemu_started=$EPOCHREALTIME
timeout --kill-after=5 "$limit_seconds" qemu-system-x86_64 \
    -machine pc,accel=tcg -smp 2 -m 1024 \
    -nodefaults -no-user-config -display none -no-reboot \
    -kernel "$boot_image" -initrd "$work/initrd.gz" \
    -append "console=ttyS0 quiet panic=-1 no_timer_check travo_tree=$tree travo_bin=$bin" \
    -chardev "file,id=console,path=$console" -serial chardev:console \
    -qmp "unix:$qmp_socket,server=on,wait=off" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$tree,mount_tag=tree,security_model=none,readonly=on,multidevs=remap" \
    -virtfs "local,path=$bin,mount_tag=bin,security_model=none,readonly=on,multidevs=remap" \
    -chardev "serial,id=tracker,path=$pty" \
    -device qemu-xhci,id=xhci \
    -device "usb-serial,id=adapter,chardev=tracker,serial=$adapter_serial,bus=xhci.0,port=1" \
    >"$work/qemu.out" 2>&1 &
qemu=$!
pids+=("$qemu")

for _ in $(seq 200); do
    [[ -S $qmp_socket ]] && break
    kill -0 "$qemu" 2>/dev/null || break
    sleep 0.05
done
if [[ ! -S $qmp_socket ]]; then
    skip "qemu-system-x86_64 did not start: $(tr '\n' ' ' <"$work/qemu.out")"
fi

# --- QMP: one connection for the whole run; events go to a log as they pass. ---------------
qmp_events=$work/qmp-events.log
: >"$qmp_events"
coproc QMP { exec socat - "UNIX-CONNECT:$qmp_socket"; }
pids+=("$QMP_PID")
# qmp COMMAND-JSON: sends it and reads up to its answer; true when it succeeded.
qmp() {
    local line
    printf '%s\n' "$1" >&"${QMP[1]}"
    while IFS= read -r -t 10 line <&"${QMP[0]}"; do
        case $line in
            *'"return"'*) return 0 ;;
            *'"error"'*)
                say "QMP refused $1: $line"
                return 1
                ;;
            *'"event"'*) echo "$line" >>"$qmp_events" ;;
        esac
    done
    say "QMP: no answer to $1"
    return 1
}
# qmp_wait_deleted: waits for the adapter's DEVICE_DELETED event.
qmp_wait_deleted() {
    local line deadline=$((SECONDS + 10))
    while ! grep -q '"DEVICE_DELETED".*"device": *"adapter"' "$qmp_events"; do
        ((SECONDS < deadline)) || return 1
        IFS= read -r -t 1 line <&"${QMP[0]}" || continue
        [[ $line == *'"event"'* ]] && echo "$line" >>"$qmp_events"
    done
}
IFS= read -r -t 10 _ <&"${QMP[0]}" || die "no QMP greeting"
qmp '{"execute": "qmp_capabilities"}' || die "QMP refused its capabilities"

# --- The run: the guest's console, line by line, and what it asks for. ---------------------
failures=0
boot=
monitor_delay=
window_delay=
com_before=
com_after=
guest_result=
unplugged_at=
exec {console_fd}<"$console"
pending=
drained=0
while :; do
    if ! IFS= read -r line <&"$console_fd"; then
        # Nothing more yet (or a line still being written: kept for the next read).
        pending+=$line
        if ! kill -0 "$qemu" 2>/dev/null; then
            # QEMU has ended: one more pass reads what it wrote last.
            ((drained)) && break
            drained=1
            continue
        fi
        sleep 0.02
        continue
    fi
    line=$pending$line
    pending=
    line=${line%$'\r'}
    echo "guest| $line"
    [[ $line == '@@ '* ]] || continue
    read -r request argument _ <<<"${line#@@ }"
    case $request in
        up)
            boot=$(seconds_since "$qemu_started")
            say "guest up: ${boot} s from QEMU's start (the guest's clock: ${argument} s)"
            ;;
        com-before) com_before=$argument ;;
        com-after) com_after=$argument ;;
        unplug)
            qmp '{"execute": "device_del", "arguments": {"id": "adapter"}}' ||
                die "device_del failed"
            unplugged_at=$EPOCHREALTIME
            : >"$qmp_events"
            qmp_wait_deleted || die "the adapter was not removed (no DEVICE_DELETED)"
            say "adapter pulled out"
            ;;
        replug)
            qmp "{\"execute\": \"device_add\", \"arguments\": {\"driver\": \"usb-serial\",
                  \"id\": \"adapter\", \"chardev\": \"tracker\", \"serial\": \"$adapter_serial\",
                  \"bus\": \"xhci.0\", \"port\": \"$argument\"}}" || die "device_add failed"
            say "adapter put back in port $argument of the root hub"
            ;;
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
        fail)
            say "FAIL: the guest: ${line#@@ fail }"
            failures=$((failures + 1))
            ;;
        done) guest_result=$argument ;;
    esac
done
wait "$qemu" && qemu_status=0 || qemu_status=$?

[[ $qemu_status -ne 124 && $qemu_status -ne 137 ]] ||
    die "the guest did not finish within ${limit_seconds} s"
[[ -n $boot ]] || die "the guest never came up: $(tr '\n' ' ' <"$work/qemu.out")"
if [[ $guest_result != 0 ]]; then
    say "FAIL: the guest's checks: ${guest_result:-no result} failed"
    failures=$((failures + 1))
fi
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
