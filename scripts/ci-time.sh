#!/usr/bin/env bash
# Times the README's test command as CI meets it on a new machine: a clean clone of a
# commit (HEAD by default), no compiler cache (CCACHE_DISABLE=1), two CPUs
# (taskset -c 0,1) and two jobs (VANTOR_JOBS=2). Prints the wall and CPU time of
# the build and of the test run, and the twenty slowest steps of the build.
#
# Usage: scripts/ci-time.sh [--warm] [commit] [-- extra ctest arguments]
#   --warm           CI on a machine whose ccache has seen the commit: a first clone
#                    is built with an empty ccache of the run's own (not the user's
#                    cache or settings) and removed, then a second clone of the same
#                    commit in another folder is timed as above, compiling through
#                    that cache; prints ccache's hit rate of that build and the units
#                    it compiled anew
#   VANTOR_CI_CPUS   CPUs for taskset (default 0,1); empty: no taskset, so that a
#                    loaded shared machine can still measure the CPU time
#   VANTOR_CI_JOBS   build and test jobs (default 2)
#   VANTOR_CI_NICE   niceness of the whole run (default 0)
#   VANTOR_CI_DIR    parent of the clone (default $TMPDIR or /tmp); the clone is
#                    removed at the end unless VANTOR_CI_KEEP is set
# On two CPUs the wall time is what CI waits; on a shared machine the figure to
# compare is the build's CPU time (user + sys): two cores need about half of it
# as wall time, plus the test run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
warm=
if [ "${1:-}" = --warm ]; then
  warm=1
  shift
fi
commit=HEAD
if [ $# -gt 0 ] && [ "$1" != -- ]; then
  commit=$1
  shift
fi
[ "${1:-}" = -- ] && shift

cpus=${VANTOR_CI_CPUS-0,1}
jobs=${VANTOR_CI_JOBS:-2}
niceness=${VANTOR_CI_NICE:-0}
parent=${VANTOR_CI_DIR:-${TMPDIR:-/tmp}}
mkdir -p "$parent"
work=$(mktemp -d "$parent/vantor-ci.XXXXXX")
cleanup() {
  if [ -z "${VANTOR_CI_KEEP:-}" ]; then
    chmod -R u+rwx "$work" 2>/dev/null || true
    rm -rf "$work"
  else
    echo "kept: $work"
  fi
}
trap cleanup EXIT

revision=$(git -C "$root" rev-parse "$commit")
clone() {
  git clone --quiet --no-local "$root" "$1"
  git -C "$1" checkout --quiet --detach "$revision"
}
clone "$work/src"
echo "commit: $(git -C "$work/src" log -1 --format='%h %cd %s' --date=iso)"
echo "date:   $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs online, load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$warm" ]; then
  echo "run:    ccache of the run's own, VANTOR_JOBS=$jobs${cpus:+ taskset -c $cpus} nice -n $niceness"
else
  echo "run:    CCACHE_DISABLE=1 VANTOR_JOBS=$jobs${cpus:+ taskset -c $cpus} nice -n $niceness"
fi

export VANTOR_JOBS=$jobs
prefix=(nice -n "$niceness")
[ -n "$cpus" ] && prefix+=(taskset -c "$cpus")

# One phase of the README's command, timed with its children: "<wall> <user> <sys>".
timed() {
  local out=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$work/$out.time" "${prefix[@]}" "$@" >"$work/$out.log" 2>&1
}
# The figures of a phase: time's last line (a failed command's file starts with
# "Command exited with non-zero status N").
times_of() { tail -n 1 "$work/$1.time"; }

if [ -n "$warm" ]; then
  # An empty cache and settings of the run's own: the user's cache and configuration
  # (its base_dir, its size) play no part.
  unset CCACHE_DISABLE CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_HASHDIR CCACHE_PREFIX
  export CCACHE_DIR="$work/ccache" CCACHE_CONFIGPATH="$work/ccache/ccache.conf" CCACHE_MAXSIZE=100G
  mkdir -p "$CCACHE_DIR"
  : >"$CCACHE_CONFIGPATH"
  # The first clone fills the cache, as the session's worktree did before CI.
  clone "$work/first"
  fill_status=0
  VANTOR_TEST_BUILD_DIR="$work/first/build/test" timed fill "$work/first/scripts/test.sh" -N || fill_status=$?
  read -r fwall fuser fsys < <(times_of fill)
  awk -v w="$fwall" -v u="$fuser" -v s="$fsys" 'BEGIN {
    printf "first clone (fills the cache): %.1f min wall, %.1f min CPU\n", w / 60, (u + s) / 60 }'
  if [ "$fill_status" != 0 ]; then
    tail -n 60 "$work/fill.log"
    exit 1
  fi
  chmod -R u+rwx "$work/first" 2>/dev/null || true
  rm -rf "$work/first"
  ccache -z >/dev/null
  export CCACHE_LOGFILE="$work/ccache.log"
else
  export CCACHE_DISABLE=1
fi
export VANTOR_TEST_BUILD_DIR="$work/src/build/test"

# The build: scripts/test.sh up to the list of tests (ctest -N runs none).
build_status=0
timed build "$work/src/scripts/test.sh" -N || build_status=$?
unset CCACHE_LOGFILE
# The test run: the same command again (the build is up to date), running every test.
test_status=0
if [ "$build_status" = 0 ]; then
  timed test "$work/src/scripts/test.sh" "$@" || test_status=$?
fi

read -r bwall buser bsys < <(times_of build)
twall=0 tuser=0 tsys=0
[ -f "$work/test.time" ] && read -r twall tuser tsys < <(times_of test)
echo
awk -v bw="$bwall" -v bu="$buser" -v bs="$bsys" -v tw="$twall" -v tu="$tuser" -v ts="$tsys" \
  -v bfail="$build_status" -v tfail="$test_status" -v tested="$([ -f "$work/test.time" ] && echo 1 || echo 0)" 'BEGIN {
  printf "build: %6.1f min wall, %6.1f min CPU (%.1f user, %.1f sys)%s\n", bw / 60, (bu + bs) / 60, bu / 60, bs / 60,
    bfail != 0 ? ", FAILED (" bfail ")" : ""
  if (tested) {
    printf "tests: %6.1f min wall, %6.1f min CPU%s\n", tw / 60, (tu + ts) / 60, tfail != 0 ? ", FAILED (" tfail ")" : ""
    printf "total: %6.1f min wall; on 2 cores about %.1f min (build CPU / 2 + test wall)\n",
      (bw + tw) / 60, ((bu + bs) / 2 + tw) / 60
  }
}'
if [ -f "$work/test.log" ]; then
  grep -E 'tests passed|Total Test time' "$work/test.log" | sed 's/^/       /' || true
  # The failed cases by name (ctest's list after the run).
  sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$work/test.log" | sed 's/^/       /'
fi

if [ -n "$warm" ]; then
  echo
  ccache --print-stats | awk -F '\t' '{ n[$1] = $2 } END {
    hits = n["direct_cache_hit"] + n["preprocessed_cache_hit"]
    total = hits + n["cache_miss"]
    printf "ccache: %d of %d compiles from the cache (%.1f %%; %d direct), %d compiled anew\n",
      hits, total, total ? 100 * hits / total : 0, n["direct_cache_hit"], n["cache_miss"]
  }'
  # The units compiled anew, from ccache's log (its lines carry the process id).
  if [ -f "$work/ccache.log" ]; then
    awk '$3 == "Source" && $4 == "file:" { source[$2] = $5 }
         $3 == "Result:" && $4 == "cache_miss" { print "       missed: " source[$2] }
         $3 == "Result:" && $4 !~ /hit|miss|storage|^called_for_link$/ { print "       not cached (" $4 "): " source[$2] }' \
      "$work/ccache.log" |
      sort | head -40 || true  # head may close the pipe first
  fi
fi
echo "load:   $(cut -d' ' -f1-3 /proc/loadavg) at the end"

echo
echo "twenty slowest build steps (s, from .ninja_log):"
# (sort's whole output to a file first: head closing the pipe early must not end the
# script under pipefail before the failure's log below.)
awk 'NR > 1 { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' "$VANTOR_TEST_BUILD_DIR/.ninja_log" |
  sort -rn >"$work/steps.txt"
head -n 20 "$work/steps.txt"
if [ "$build_status" != 0 ] || [ "$test_status" != 0 ]; then
  echo
  if [ "$build_status" = 0 ] && grep -q '\*\*\*Failed\|\*\*\*Timeout\|\*\*\*Exception' "$work/test.log"; then
    # What each failed case printed (ctest's --output-on-failure follows its line),
    # since the clone and its logs are removed at the end.
    awk '/\*\*\*(Failed|Timeout|Exception)/ { left = 80 } left > 0 { print; left-- }' "$work/test.log"
  else
    tail -n 60 "$work/$([ "$build_status" != 0 ] && echo build || echo test).log"
  fi
  exit 1
fi
