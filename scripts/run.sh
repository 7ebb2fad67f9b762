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
exec "$app" "$@"
