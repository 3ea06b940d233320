#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the tool need, when missing.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config git
    clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-serialport-dev libgl-dev
    qt6-translations-l10n
    fonts-dejavu-core fonts-dejavu-extra fonts-droid-fallback
    poppler-utils
    dpkg-dev file desktop-file-utils appstream groff-base
    # tests/realusb: a QEMU guest with the kernel's own USB-serial driver, its initramfs made
    # from busybox, QMP spoken through socat, the window under Xvfb in the guest.
    qemu-system-x86 busybox-static socat xz-utils binutils xvfb
)
# The guest's kernel (tests/realusb), installed on its own: see below.
kernel=linux-image-amd64

installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) == "install ok installed" ]]; }

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
installed "$kernel" && kernel=
[[ ${#missing[@]} -eq 0 && -z $kernel ]] && exit 0

echo "Installing: ${missing[*]} $kernel"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]} $kernel" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
if [[ ${#missing[@]} -gt 0 ]]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
fi
if [[ -n $kernel ]]; then
    # The kernel package builds an initramfs for the machine when it is configured, which fails
    # where none can be made (in a container, say). The test boots the kernel with an initramfs
    # of its own and needs only the image and its modules: the package is then configured
    # without one, so that it does not stay half-configured and block every later install.
    if ! DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
            --no-install-recommends "$kernel"; then
        echo "$kernel: the initramfs hook failed; configuring the kernel without an initramfs" >&2
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" env INITRD=No dpkg --configure -a
    fi
fi
