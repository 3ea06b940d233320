#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for what is asked:
#   scripts/install-deps.sh run       building and running the tool (scripts/run.sh)
#   scripts/install-deps.sh test      also the tests, sanitizers, fuzzers and checks (scripts/test.sh)
#   scripts/install-deps.sh package   also the Debian package's tools (scripts/package.sh)
# With no argument: test. Another apt or dpkg at work (unattended upgrades on a desktop that has
# just booted) is waited for, up to ten minutes, instead of failing at once.
set -euo pipefail

# Configuring the project needs GoogleTest and Google Benchmark's headers even to build the tool.
run_packages=(
    g++ cmake ninja-build pkg-config git
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-serialport-dev libgl-dev
    qt6-translations-l10n
    fonts-dejavu-core fonts-dejavu-extra
)
package_packages=(dpkg-dev file desktop-file-utils appstream groff-base)
test_packages=(
    clang libclang-rt-14-dev
    fonts-droid-fallback poppler-utils
    "${package_packages[@]}"
)

packages=("${run_packages[@]}")
case "${1:-test}" in
    run) ;;
    test) packages+=("${test_packages[@]}") ;;
    package) packages+=("${package_packages[@]}") ;;
    *) echo "usage: $0 [run|test|package]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
wait_for_lock=(-o DPkg::Lock::Timeout=600)
echo "(if another package manager is at work, this waits for it, up to 10 minutes)"
"${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" install -y -qq \
    --no-install-recommends "${missing[@]}"
