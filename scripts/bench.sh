#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them (all, or the ones named).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${VANTOR_BENCH_BUILD_DIR:-$root/build/bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_TESTS=OFF -DVANTOR_BENCH=ON >/dev/null
cmake --build "$build" -j "${VANTOR_JOBS:-$(nproc)}"
for b in "$build"/bench/*; do
  name="$(basename "$b")"
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
    echo "== $name"; "$b"
  fi
done
