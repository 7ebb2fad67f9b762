#!/usr/bin/env bash
# Sets up, builds (with AddressSanitizer and UBSan) and runs every test through CTest.
# Usage: scripts/test.sh [extra ctest arguments]
# VANTOR_TEST_SANITIZER=thread (what scripts/tsan.sh sets) builds with ThreadSanitizer
# instead, in build/tsan.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

jobs="${VANTOR_JOBS:-$(nproc)}"
# ccache (the compiler launcher when installed, cmake/Vantor.cmake): paths under the
# checkout are made relative to the build folder and the working folder is left out
# of the key, so that a fresh clone of the same commit in another folder (CI's)
# compiles from what a clone before it left in the cache. The objects' debug info then
# names the folder of the clone that compiled them first.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
if [ "${VANTOR_TEST_SANITIZER:-address}" = thread ]; then
  build="${VANTOR_TEST_BUILD_DIR:-$root/build/tsan}"
  sanitizer=-DVANTOR_TSAN=ON
  # Both stacks of a lock-order report, and a longer history so that the other side
  # of a race in a long test is still known.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1 history_size=4}"
else
  build="${VANTOR_TEST_BUILD_DIR:-$root/build/test}"
  sanitizer=-DVANTOR_SANITIZE=ON
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fi
# The compiler: for the AddressSanitizer build clang 16 when it is installed (it
# compiles the tree in less CPU time than GCC 12: docs/CONVENTIONS.md, Build), CMake's
# default (GCC) otherwise and for ThreadSanitizer. VANTOR_CXX=g++ (or clang++-16)
# chooses; the C compiler follows it.
cxx="${VANTOR_CXX:-}"
if [ -z "$cxx" ] && [ "${VANTOR_TEST_SANITIZER:-address}" != thread ] && command -v clang++-16 >/dev/null; then
  cxx=clang++-16
fi
compilers=()
if [ -n "$cxx" ]; then
  case "$cxx" in
    *clang++*) cc="${cxx/clang++/clang}" ;;
    *g++*) cc="${cxx/g++/gcc}" ;;
    *) cc="${VANTOR_CC:-cc}" ;;
  esac
  cxx="$(command -v "$cxx")" || { echo "No C++ compiler $VANTOR_CXX (VANTOR_CXX)" >&2; exit 1; }
  cc="$(command -v "$cc")" || { echo "No C compiler $cc beside $cxx" >&2; exit 1; }
  compilers=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx")
  # CMake answers a new compiler in an existing tree by deleting its cache and
  # configuring again without the options given: the tree would lose its sanitizer.
  # Its cache goes first instead.
  if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=$cxx\$" "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build"/CMakeFiles/[0-9]*
  fi
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$sanitizer" -DVANTOR_BENCH=ON -DVANTOR_BENCH_COMPILE_ONLY=ON \
  "${compilers[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
