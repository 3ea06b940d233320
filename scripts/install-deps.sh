#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for what is asked:
#   scripts/install-deps.sh run       building and running the tool (scripts/run.sh)
#   scripts/install-deps.sh test      also the tests, sanitizers, fuzzers and checks (scripts/test.sh)
#   scripts/install-deps.sh package   also the Debian package's tools (scripts/package.sh)
#   scripts/install-deps.sh web       also the page's build and its server (scripts/web.sh)
# With no argument: test. Another apt or dpkg at work (unattended upgrades on a desktop that has
# just booted) is waited for, up to ten minutes, instead of failing at once.
set -euo pipefail

# Configuring the project needs GoogleTest and Google Benchmark's headers even to build the tool.
run_packages=(
    g++ cmake ninja-build pkg-config git
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-serialport-dev libgl-dev libqt6sql6-sqlite libsqlite3-dev libqt6sql6-psql
    qt6-translations-l10n
    fonts-dejavu-core fonts-dejavu-extra
)
package_packages=(dpkg-dev file desktop-file-utils appstream groff-base)
web_packages=(
    # The core compiled to WebAssembly for the page (the `web` preset), and the JSON in which its
    # facade hands the page plain values.
    emscripten nlohmann-json3-dev
    # Emscripten's tools run on Node; the page's server is a Node script; npm installs the one
    # package the page's tests use (web/package-lock.json).
    nodejs npm
)
test_packages=(
    clang libclang-rt-14-dev
    fonts-droid-fallback poppler-utils
    "${package_packages[@]}"
    # web/tests: the page driven in Debian's own Chromium (playwright-core downloads no browser).
    "${web_packages[@]}" chromium
    # tests/realusb: a QEMU guest with the kernel's own USB-serial driver, its initramfs made
    # from busybox, QMP spoken through socat, the window under Xvfb in the guest.
    qemu-system-x86 busybox-static socat xz-utils binutils xvfb
    # The history on a team's server: throwaway PostgreSQL 15 servers started by the tests
    # (pg_virtualenv), and their TLS certificates made with openssl.
    postgresql-15 postgresql-common postgresql-client-15 openssl
)

packages=("${run_packages[@]}")
# The guest's kernel (tests/realusb), installed on its own: see below.
kernel=
case "${1:-test}" in
    run) ;;
    test)
        packages+=("${test_packages[@]}")
        kernel=linux-image-amd64
        ;;
    package) packages+=("${package_packages[@]}") ;;
    web) packages+=("${web_packages[@]}") ;;
    *) echo "usage: $0 [run|test|package|web]" >&2; exit 2 ;;
esac

installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) == "install ok installed" ]]; }
# Node.js from elsewhere than Debian (a newer nodejs package that carries npm and conflicts
# with Debian's npm) is kept: a node and an npm on the PATH count as these packages.
on_path() {
    case $1 in
        nodejs) command -v node >/dev/null ;;
        npm) command -v npm >/dev/null ;;
        *) false ;;
    esac
}

missing=()
for p in "${packages[@]}"; do
    installed "$p" || on_path "$p" || missing+=("$p")
done
[[ -n $kernel ]] && installed "$kernel" && kernel=
[[ ${#missing[@]} -eq 0 && -z $kernel ]] && exit 0

echo "Installing: ${missing[*]} $kernel"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]} $kernel" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
wait_for_lock=(-o DPkg::Lock::Timeout=600)
echo "(if another package manager is at work, this waits for it, up to 10 minutes)"
"${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" update -qq
if [[ ${#missing[@]} -gt 0 ]]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" install -y -qq \
        --no-install-recommends "${missing[@]}"
fi
if [[ -n $kernel ]]; then
    # The kernel package builds an initramfs for the machine when it is configured, which fails
    # where none can be made (in a container, say). The test boots the kernel with an initramfs
    # of its own and needs only the image and its modules: the package is then configured
    # without one, so that it does not stay half-configured and block every later install.
    if ! DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" install \
            -y -qq --no-install-recommends "$kernel"; then
        echo "$kernel: the initramfs hook failed; configuring the kernel without an initramfs" >&2
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" env INITRD=No dpkg --configure -a
    fi
fi
