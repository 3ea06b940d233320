# Sourced by the scripts that build from Debian's own sources (build-qt.sh, build-pq.sh).
#   source_version PACKAGE   the source version the package lists carry ("" when none)
#   add_deb_src WHO          adds a deb-src entry beside the machine's own Debian sources, which
#                            apt-get source needs, and updates the package lists; WHO names the
#                            caller in what it prints. Uses the caller's sudo_cmd array.
source_version() { apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2; exit}' || true; }

add_deb_src() {
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/travo-deb-src.sources >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/travo-deb-src.list >/dev/null
    fi
    echo "$1: added a deb-src entry; updating the package lists"
    "${sudo_cmd[@]}" apt-get update -qq
}
