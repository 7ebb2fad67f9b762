#!/bin/sh
# Fails when a test program that is to link our libraries as archives needs one of the
# shared libraries (or plug-ins) of the build's lib folder at run time: its process
# would hold two copies of that library's globals. Lists what the programs that load
# plug-ins (and so keep the shared libraries) need.
#
# Usage: check-test-links.sh <build>/lib --archives <program>... --shared <program>...
set -eu
lib=$1
shift
ours=$(cd "$lib" && ls -1 -- *.so* 2>/dev/null || true)
if [ -z "$ours" ]; then
    echo "no shared library in $lib" >&2
    exit 1
fi
needs_ours() {
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | while read -r needed; do
        if printf '%s\n' "$ours" | grep -qxF "$needed"; then
            printf '%s\n' "$needed"
        fi
    done
}
mode=
failed=0
archives=0
for arg in "$@"; do
    case $arg in
        --archives) mode=archives; continue ;;
        --shared) mode=shared; continue ;;
    esac
    found=$(needs_ours "$arg")
    if [ "$mode" = archives ]; then
        archives=$((archives + 1))
        if [ -n "$found" ]; then
            echo "$arg links archives of our libraries but needs:" $found >&2
            failed=1
        fi
    elif [ "$mode" = shared ]; then
        echo "$arg (loads plug-ins) needs:" $found
    fi
done
if [ "$archives" -eq 0 ]; then
    echo "no program links the archives" >&2
    failed=1
fi
echo "$archives programs on archives"
exit $failed
