#!/usr/bin/env bash
# Builds the app and installs it as a desktop program under PREFIX (default
# ~/.local): the program with the intent and widget hosts in PREFIX/bin, its entry in
# PREFIX/share/applications (its Exec names the program by its path, so that it starts
# whatever the user's PATH) and its icon in PREFIX/share/icons/hicolor/scalable/apps;
# then refreshes the entries'
# cache and makes the entry the handler of "vantorcapture:" links, so that
# `xdg-open 'vantorcapture://video'` opens the app (or hands the link to it).
# Usage: scripts/install-desktop.sh [PREFIX]
# With VANTOR_INSTALL_BUILD_DIR set, installs from that build as it is (no set-up,
# no build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="${1:-$HOME/.local}"
case "$prefix" in
  /*) ;;
  *) prefix="$(pwd)/$prefix" ;;
esac
if [ -n "${VANTOR_INSTALL_BUILD_DIR:-}" ]; then
  # A build that exists and holds the program (the tests install their own).
  build="$VANTOR_INSTALL_BUILD_DIR"
else
  "$root/scripts/install-deps.sh"
  build="${VANTOR_RUN_BUILD_DIR:-$root/build/release}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_TESTS=OFF -DVANTOR_BENCH=OFF >/dev/null
  cmake --build "$build" -j "${VANTOR_JOBS:-$(nproc)}" --target VantorCapture VantorIntentHost VantorWidgetHost
fi
# Stripped: a debug build's libraries are hundreds of megabytes of symbols.
cmake --install "$build" --prefix "$prefix" --strip >/dev/null

applications="$prefix/share/applications"
update-desktop-database -q "$applications" || true
# The link handler of this user (mimeapps.list in $XDG_CONFIG_HOME).
xdg-mime default com.vantor.capture.desktop x-scheme-handler/vantorcapture
gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" 2>/dev/null || true

echo "Installed $prefix/bin/VantorCapture (with VantorIntentHost and VantorWidgetHost) and its entry $applications/com.vantor.capture.desktop."
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "Note: $prefix/bin is not on PATH: the entry starts the program by its path; in a shell, run $prefix/bin/VantorCapture." ;;
esac
