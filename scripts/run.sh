#!/usr/bin/env bash
# Sets up, builds and starts the app with the simulated camera.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="${VANTOR_RUN_BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_TESTS=OFF -DVANTOR_BENCH=OFF >/dev/null
cmake --build "$build" -j "${VANTOR_JOBS:-$(nproc)}"

app="$build/VantorCapture_iOS/VantorCapture"
if [ ! -x "$app" ]; then
  echo "The app program is not built yet: the frameworks and their tests are (see README)."
  exit 0
fi
# Without a display (a server, CI, a container) the app runs on a virtual X
# display (a white root window, so that the black app window shows on a
# screenshot), or on Qt's offscreen platform where Xvfb is missing.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if command -v xvfb-run >/dev/null 2>&1; then
    echo "No display: starting the app under Xvfb."
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -wr" "$app" "$@"
  fi
  echo "No display and no Xvfb: starting the app on Qt's offscreen platform."
  export QT_QPA_PLATFORM=offscreen
fi
exec "$app" "$@"
