#!/usr/bin/env bash
# Installs every Debian package the build, the app and the tests need.
# The lists live in scripts/deps/*.txt (one package per line, '#' starts a comment).
# scripts/deps/bench.txt (the reference tools the benchmarks compare with) is
# installed only with --bench (scripts/bench.sh passes it).
# Idempotent and quiet when everything is already there. When another apt-get or
# dpkg holds the package lock, waits for it (VANTOR_APT_LOCK_WAIT seconds, 600 by default).
# Usage: scripts/install-deps.sh [--bench]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

lists=()
for list in "$here"/deps/*.txt; do
  [ "$(basename "$list")" = bench.txt ] && continue
  lists+=("$list")
done
if [ "${1:-}" = "--bench" ]; then lists+=("$here/deps/bench.txt"); fi

mapfile -t wanted < <(cat "${lists[@]}" | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
wait_seconds="${VANTOR_APT_LOCK_WAIT:-600}"
deadline=$(( $(date +%s) + wait_seconds ))

# Runs apt-get; while it fails because another process holds one of its locks,
# tries again until the deadline. apt-get itself waits for the dpkg lock
# (DPkg::Lock::Timeout); the retry also covers the package lists' lock.
apt_get() {
  local log status
  log="$(mktemp)"
  while true; do
    status=0
    local left=$(( deadline - $(date +%s) ))
    [ "$left" -lt 1 ] && left=1
    $sudo apt-get -o DPkg::Lock::Timeout="$left" "$@" 2>"$log" || status=$?
    if [ "$status" -eq 0 ]; then rm -f "$log"; return 0; fi
    if grep -qiE 'could not get lock|unable to lock|is held by process' "$log"; then
      if [ "$(date +%s)" -lt "$deadline" ]; then
        echo "Waiting for another package manager to finish…"
        sleep 5
        continue
      fi
      echo "Gave up after waiting ${wait_seconds} s for the package lock held by another apt-get or dpkg." >&2
    fi
    cat "$log" >&2
    rm -f "$log"
    return "$status"
  done
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
