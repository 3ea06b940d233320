#!/bin/busybox sh
# The guest's /init (busybox sh): loads the USB-serial, xHCI and 9p drivers, mounts the host's
# root read-only over virtio-9p, lays tmpfs where programs must write, and runs the guest's
# script (guest.sh, or web-guest.sh) from the host's tree inside it, then powers the guest off.
# common.sh packs it into the initramfs with busybox and the modules listed in /modules/order,
# and passes on the kernel command line (the kernel hands unknown key=value words to init as
# environment):
#   travo_tree   the source tree on the host (the scripts are found in tests/realusb there)
#   travo_bin    the build tree's bin directory on the host
#   travo_guest  the script to run, in tests/realusb (guest.sh when not given)
#   travo_site   a directory the guest script needs (optional), at its own path too
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

say() { echo "@@ $*"; }

for module in $(cat /modules/order); do
    insmod "/modules/$module" || say "fail insmod $module"
done

# The virtio device is probed once its driver is in; give it a few seconds.
tries=0
until mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot /host \
        2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        say "fail the host's root could not be mounted over 9p"
        poweroff -f
    fi
    sleep 0.1
done

# The host's root is read-only here: the kernel's trees and scratch space are the guest's own.
mount -t proc proc /host/proc
mount -t sysfs sysfs /host/sys
mount -t devtmpfs devtmpfs /host/dev
mkdir -p /host/dev/pts /host/dev/shm
mount -t devpts devpts /host/dev/pts
mount -t tmpfs tmpfs /host/dev/shm
mount -t tmpfs tmpfs /host/tmp
mount -t tmpfs tmpfs /host/run
# Xvfb writes its compiled keymaps here.
[ -d /host/var/lib/xkb ] && mount -t tmpfs tmpfs /host/var/lib/xkb
# The source and build trees, at their own paths: they may lie under /tmp or /run, which the
# tmpfs above hide.
shares="tree:$travo_tree bin:$travo_bin"
[ -n "$travo_site" ] && shares="$shares site:$travo_site"
for share in $shares; do
    tag=${share%%:*}
    path=${share#*:}
    mkdir -p "/host$path" 2>/dev/null
    mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose "$tag" "/host$path" ||
        say "fail the host's $path could not be mounted over 9p"
done

say "up $(cut -d' ' -f1 /proc/uptime)"
chroot /host /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home TZ=UTC \
    LANG=C.UTF-8 travo_tree="$travo_tree" travo_bin="$travo_bin" travo_site="$travo_site" \
    /bin/bash "$travo_tree/tests/realusb/${travo_guest:-guest.sh}"
say "done $?"
sync
poweroff -f
