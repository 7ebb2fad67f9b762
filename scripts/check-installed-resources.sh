#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks that the data the program reads
# at run time went with it: the content folder (page lists, release notes, tutorial
# photos), the example LUTs, Patinor's paper images and looks' fonts, and the app's own
# faces with their licences; then,
# with VANTOR_CHECK_RUN=1, starts the installed program offscreen for a few seconds
# under strace and lists which of those folders it opened (its own prefix, never the
# build or source tree).
# Usage: scripts/check-installed-resources.sh [BUILD_DIR]   (default build/release; the
# program must be built there)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
prefix="$(mktemp -d /tmp/vantor-prefix-XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
data="$prefix/share/vantor-capture"
status=0
check() {  # folder, pattern, what
  local count
  count=$(find "$data/$1" -maxdepth 2 -name "$2" 2>/dev/null | wc -l)
  if [ "$count" -eq 0 ]; then
    echo "MISSING: $3 ($data/$1/$2)"
    status=1
  else
    echo "ok: $3: $count file(s) in share/vantor-capture/$1"
  fi
}
check content '*.plist' "page lists and release notes"
check content/images '*.jpg' "tutorial photos"
check example_luts '*.cube' "example LUTs"
check patinor '*.png' "paper images"
check patinor/fonts 'README.md' "looks' font folder"
for face in Montserrat OpenSans Oswald OverpassMono PlayfairDisplay; do
  check patinor/fonts "$face-Regular.woff" "looks' font $face"
  check patinor/fonts "OFL-$face.txt" "licence of $face"
done
for weight in Light Regular Medium SemiBold Bold; do
  check fonts "BaiJamjuree-$weight.woff" "the app's face $weight"
done
check fonts 'OFL-BaiJamjuree.txt' "the app's font licence"
if [ "${VANTOR_CHECK_RUN:-0}" = 1 ] && command -v strace >/dev/null; then
  home="$(mktemp -d /tmp/vantor-home-XXXXXX)"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    QT_QPA_PLATFORM=offscreen timeout 15 strace -f -qq -e trace=openat,newfstatat,statx -o "$home/trace" \
    "$prefix/bin/VantorCapture" >/dev/null 2>&1 || true
  grep -o '"[^"]*vantor-capture/[a-z_]*' "$home/trace" | sed 's/^"//' | sort -u | sed "s|^$prefix|<prefix>|" || true
  if grep -q -e "$root/VantorCapture_iOS/content" -e "$build/share/example_luts" -e "$root/Patinor/resources" \
    -e "$root/VantorCapture_iOS/ui-kit/theme/fonts" "$home/trace"; then
    echo "READ FROM THE TREE: the installed program looked into the build or source tree"
    grep -o -e "$root/VantorCapture_iOS/content[^\"]*" -e "$build/share/example_luts[^\"]*" -e "$root/Patinor/resources[^\"]*" \
      -e "$root/VantorCapture_iOS/ui-kit/theme/fonts[^\"]*" "$home/trace" | sort -u | head
    status=1
  fi
  rm -rf "$home"
fi
exit $status
