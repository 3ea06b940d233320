# The guest scripts' checks: sourced by guest.sh and web-guest.sh, in the guest.
failures=0
device=/dev/ttyUSB0

ok() { echo "ok: $*"; }
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...: the command's status, after saying it
    local what=$1
    shift
    if "$@"; then
        ok "$what"
    else
        fail "$what"
        return 1
    fi
}
# wait_until SECONDS COMMAND...: polls every 50 ms.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}
present() { [[ -c $device ]]; }
