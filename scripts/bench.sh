#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them (all, or the ones named).
# Usage: scripts/bench.sh [benchmark ...]      e.g. scripts/bench.sh LutrixBench
# Installs the reference tools the benchmarks compare with (scripts/deps/bench.txt);
# a comparison whose tool is missing is skipped with a line that says so.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" --bench
build="${VANTOR_BENCH_BUILD_DIR:-$root/build/bench}"
# ccache keys without the checkout's path (as scripts/test.sh): this build and the trees
# of scripts/bench-compare.sh share their objects.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_TESTS=OFF -DVANTOR_BENCH=ON >/dev/null
cmake --build "$build" -j "${VANTOR_JOBS:-$(nproc)}"

if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "skipped: the ffmpeg comparisons (ffmpeg is not installed; Debian: ffmpeg)"
fi
if ! grep -q '^OpenColorIO_FOUND:INTERNAL=1' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "skipped: the OpenColorIO comparison (OpenColorIO was not found at build time; Debian: libopencolorio-dev)"
fi

ran=()
for b in "$build"/bench/*; do
  # Only the benchmark programs: the folder also holds cmake's own entries.
  [ -f "$b" ] && [ -x "$b" ] || continue
  name="$(basename "$b")"
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
    echo "== $name"; "$b"
    ran+=("$name")
  fi
done
for wanted in "$@"; do
  [[ " ${ran[*]:-} " == *" $wanted "* ]] || { echo "no benchmark named $wanted" >&2; exit 1; }
done
