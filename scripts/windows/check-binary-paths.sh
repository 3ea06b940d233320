#!/usr/bin/env bash
# No shipped program or DLL looks for its configuration, or for code to load, in a folder any
# user can create: OpenSSL's OPENSSLDIR, ENGINESDIR and MODULESDIR (and the files it derives from
# them: openssl.cnf, cert.pem, certs, private, the engines and modules folders) and libpq's
# SYSCONFDIR (pg_service.conf) must name a folder under Program Files or Windows, never a
# folder at a drive's root ("C:\ssl", "c:/usr/local/ssl") nor a build machine's Unix path
# ("/usr/local/ssl", "/usr/local/pgsql/etc", "/home/…"), which Windows takes as a folder on the
# current drive. Read with `strings -a` and `strings -el` (UTF-16) from every .exe and .dll.
#   check-binary-paths.sh FOLDER...   (exit 1 naming each file and string that fails)
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: check-binary-paths.sh FOLDER..." >&2; exit 2; }

# A folder only an administrator can write to.
protected='^[A-Za-z]:[\\/]+(Program Files( \(x86\))?|Windows)([\\/]|$)'
# The names OpenSSL and libpq put under their configuration folders.
neighbours='(openssl\.cnf|cert\.pem|certs|private|ct_log_list\.cnf|engines-[0-9_]+|ossl-modules|pg_service\.conf)'
path_chars='[A-Za-z0-9 ._+()~-]'
# A whole string that is a path from a drive's root or a Unix root folder.
drive_path="^[A-Za-z]:[\\\\/]$path_chars*([\\\\/]$path_chars+)*[\\\\/]?\$"
unix_config_path='^/(usr/local|usr/lib/ssl|usr/share/ssl|usr/ssl|etc|home|opt|ssl|var|srv|mingw(32|64)?)(/[^ "]*)?$'
# What the compiler leaves in asserts: source files and its own include folders. Never opened.
compiler_leftover='(\.(c|cc|cpp|cxx|h|hh|hpp|inl|def)$|^/usr/(x86_64|i686)-w64-mingw32/|^/usr/share/mingw-w64/|^/usr/lib/gcc/)'

failed=0
found_openssldir=0
while IFS= read -r -d '' binary; do
    texts=$( { strings -a "$binary"; strings -el "$binary"; } | sort -u)
    bad=()
    # OpenSSL's own record of its folders: "OPENSSLDIR: "C:/Program Files/Common Files/SSL"".
    while IFS= read -r line; do
        [[ -n "$line" ]] || continue
        found_openssldir=1
        value=$(sed -E 's/^(OPENSSLDIR|ENGINESDIR|MODULESDIR): "(.*)"$/\2/' <<<"$line")
        grep -qiE "$protected" <<<"$value" || bad+=("$line")
    done < <(grep -E '^(OPENSSLDIR|ENGINESDIR|MODULESDIR): "' <<<"$texts" || true)
    # The folders and files derived from them, and libpq's SYSCONFDIR, as bare strings.
    while IFS= read -r text; do
        [[ -n "$text" ]] || continue
        grep -qE "$compiler_leftover" <<<"$text" && continue
        grep -qiE "$protected" <<<"$text" && continue
        bad+=("$text")
    done < <(grep -E "$unix_config_path" <<<"$texts" || true
             grep -E "$drive_path" <<<"$texts" |
                 grep -iE "([\\\\/]$neighbours[\\\\/]?\$|ssl|pgsql|postgres|[\\\\/]etc([\\\\/]|\$))" ||
                 true)
    if [[ ${#bad[@]} -gt 0 ]]; then
        failed=1
        for text in "${bad[@]}"; do
            echo "FAIL: $binary names a folder any user can create: $text" >&2
        done
    fi
done < <(find "$@" -type f \( -iname '*.dll' -o -iname '*.exe' \) -print0)

# OpenSSL is shipped: its record of its folders was found (and checked) somewhere.
if find "$@" -type f -iname 'libcrypto*.dll' | grep -q . && [[ $found_openssldir -eq 0 ]]; then
    echo "FAIL: libcrypto is shipped, but no OPENSSLDIR was found in it to check" >&2
    failed=1
fi
exit $failed
