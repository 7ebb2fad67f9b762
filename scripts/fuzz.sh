#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 and runs each (or the ones named) for a while.
# Usage: scripts/fuzz.sh [-t seconds] [fuzzer ...]     (default 60 s each)
# New inputs collect in build/fuzz/corpus/<fuzzer>; crashes are written to build/fuzz/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds=60
if [ "${1:-}" = "-t" ]; then seconds="$2"; shift 2; fi

# Clang 16 and its libFuzzer runtime (not needed by the normal build and tests).
need=()
for pkg in clang-16 libclang-rt-16-dev; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

build="${VANTOR_FUZZ_BUILD_DIR:-$root/build/fuzz}"
CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTOR_FUZZ=ON -DVANTOR_BENCH=OFF -DVANTOR_TESTS=OFF >/dev/null
# Named fuzzers build alone (and what they link); without names, the whole tree.
targets=()
for name in "$@"; do targets+=(--target "$name"); done
cmake --build "$build" -j "${VANTOR_JOBS:-$(nproc)}" "${targets[@]}"

cd "$build"
for f in fuzz/*; do
  [ -x "$f" ] && [ -f "$f" ] || continue
  name="$(basename "$f")"
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  mkdir -p "corpus/$name"
  seeds=()
  [ -f "fuzz/$name.seeds" ] && seeds=("$(head -n1 "fuzz/$name.seeds")")
  dictionary=()
  [ -f "fuzz/$name.dictionary" ] && dictionary=("-dict=$(head -n1 "fuzz/$name.dictionary")")
  echo "== $name (${seconds} s)"
  "./$f" -max_total_time="$seconds" -print_final_stats=1 "${dictionary[@]}" "corpus/$name" "${seeds[@]}"
done
