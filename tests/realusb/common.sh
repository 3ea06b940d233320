# The QEMU guest of the real-USB tests, shared by run.sh (the tools) and web-run.sh (the page in
# Chromium): sourced, not run. It checks what the guest needs, packs the initramfs (busybox,
# the kernel's own modules, init.sh), starts the tracker emulator on a pseudo-terminal of the
# host and boots the guest with QEMU's FTDI adapter on that terminal, then opens QEMU's QMP
# socket. follow_console reads the guest's console and carries out what it asks for.
#
# Set before sourcing:
#   realusb_name      the prefix of this script's lines ("realusb")
#   realusb_build     the build tree (the caller's first argument, or empty for build/default)
#   realusb_programs  the build's programs the guest runs (an array)
#   realusb_guest     the script, beside this file, that init.sh runs in the guest
#   limit_seconds     the whole run, boot to power-off, stays below this
# and optionally:
#   realusb_memory    the guest's memory in MiB (1024)
#   realusb_site      a directory the guest sees at its own path and gets as $travo_site
#   realusb_emulator_args   more options for the emulator (an array)
#
# After follow_console: boot (seconds from QEMU's start to the guest's "up"), unplugged_at (the
# last device_del, an $EPOCHREALTIME), failures (checks failed on this side), guest_result
# (what the guest script returned), qemu_status; $work, $console and $emulator_out stay until
# the caller exits.

tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${realusb_build:-$tree/build/default}" && pwd)
bin=$build/bin
adapter_serial=TRV20A7X
started=$EPOCHREALTIME

say() { echo "$realusb_name: $*"; }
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
for program in "${realusb_programs[@]}"; do
    [[ -x $bin/$program ]] || die "$bin/$program is missing: build it first"
done
[[ $tree != *[[:space:]]* && $bin != *[[:space:]]* && ${realusb_site:-} != *[[:space:]]* ]] ||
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
emulator_out=$work/emulator.out
: >"$emulator_out"
"$bin/travo-emulator" --no-register ${realusb_emulator_args[@]+"${realusb_emulator_args[@]}"} \
    >"$emulator_out" 2>"$work/emulator.err" &
pids+=("$!")
for _ in $(seq 200); do
    grep -q '^ready' "$emulator_out" && break
    sleep 0.05
done
pty=$(awk '$1 == "device" { print $2; exit }' "$emulator_out")
if [[ -z $pty ]] || ! grep -q '^ready' "$emulator_out"; then
    die "the emulator did not start: $(cat "$work/emulator.err")"
fi

# --- The guest. ----------------------------------------------------------------------------
console=$work/console.log
qmp_socket=$work/qmp.sock
: >"$console"
guest_words="travo_tree=$tree travo_bin=$bin travo_guest=$realusb_guest"
shares=(-virtfs "local,path=$tree,mount_tag=tree,security_model=none,readonly=on,multidevs=remap"
        -virtfs "local,path=$bin,mount_tag=bin,security_model=none,readonly=on,multidevs=remap")
if [[ -n ${realusb_site:-} ]]; then
    guest_words+=" travo_site=$realusb_site"
    shares+=(-virtfs "local,path=$realusb_site,mount_tag=site,security_model=none,readonly=on,multidevs=remap")
fi
qemu_started=$EPOCHREALTIME
timeout --kill-after=5 "$limit_seconds" qemu-system-x86_64 \
    -machine pc,accel=tcg -smp 2 -m "${realusb_memory:-1024}" \
    -nodefaults -no-user-config -display none -no-reboot \
    -kernel "$boot_image" -initrd "$work/initrd.gz" \
    -append "console=ttyS0 quiet panic=-1 no_timer_check $guest_words" \
    -chardev "file,id=console,path=$console" -serial chardev:console \
    -qmp "unix:$qmp_socket,server=on,wait=off" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    "${shares[@]}" \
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
guest_result=
unplugged_at=
# follow_console HANDLER: echoes the guest's console until QEMU ends, carrying out the requests
# every guest makes ("@@ up", "@@ unplug", "@@ replug <port>", "@@ fail ...", "@@ done <n>");
# any other request goes to HANDLER REQUEST ARGUMENT LINE. Then checks how the guest ended.
follow_console() {
    local handler=$1 line pending= drained=0 request argument console_fd
    exec {console_fd}<"$console"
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
            fail)
                say "FAIL: the guest: ${line#@@ fail }"
                failures=$((failures + 1))
                ;;
            done) guest_result=$argument ;;
            *) "$handler" "$request" "$argument" "$line" ;;
        esac
    done
    exec {console_fd}<&-
    wait "$qemu" && qemu_status=0 || qemu_status=$?

    [[ $qemu_status -ne 124 && $qemu_status -ne 137 ]] ||
        die "the guest did not finish within ${limit_seconds} s"
    [[ -n $boot ]] || die "the guest never came up: $(tr '\n' ' ' <"$work/qemu.out")"
    if [[ $guest_result != 0 ]]; then
        say "FAIL: the guest's checks: ${guest_result:-no result} failed"
        failures=$((failures + 1))
    fi
}
