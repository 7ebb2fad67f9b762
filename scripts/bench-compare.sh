#!/usr/bin/env bash
# Compares the benchmarks of two commits on this machine: each commit is exported into
# a tree of its own, built Release with the benchmarks (no tests), and the named
# benchmark programs of both run alternately, round after round, on the same pinned
# CPUs. Prints, for every row, the figure of each build (the median over the rounds)
# and HEAD/BASE with its spread (the least and greatest ratio of one round's pair).
#
# Usage: scripts/bench-compare.sh BASE [HEAD] [PROGRAMS]
#   BASE, HEAD  commits (HEAD by default)
#   PROGRAMS    benchmark programs, comma-separated, each with an optional
#               `:regex` for --benchmark_filter (default FrameEngineBench), e.g.
#               FrameEngineBench:BM_FrameEngine/,ViewfinderBench:BM_ViewfinderPath
#
# The figure of a row is its cpu_ms_per_frame counter (CPU time of every thread of the
# process, or of the reference tool's process) where it has one, else its real time:
# on a shared machine the CPU a frame costs depends far less on the other load than
# its wall time. A row more than 10 % slower is marked.
#
# Environment:
#   VANTOR_BENCH_CPUS         CPUs to pin to (taskset list, default 10-14; empty: none)
#   VANTOR_BENCH_ROUNDS       rounds (default 5; each runs both builds once)
#   VANTOR_JOBS               build jobs (default 4)
#   VANTOR_BENCH_COMPARE_DIR  where the two trees are kept (default $TMPDIR/vantor-bench-compare):
#                             base/ and head/, updated in place by later runs
#
# ccache: each tree is laid out as a checkout with the build of scripts/bench.sh in it
# (<side>/src, and <side>/src/build/bench with the same options) and built with ccache's
# base directory at its root and the working folder left out of the key, so that its
# compile lines name no path of its own: the two trees and a checkout's build/bench hit
# one another's objects. The hit rate of each build is printed.
#   Other variables (VIEWFINDER_BENCH_THREADS, …) reach the benchmarks as they are.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ $# -lt 1 ] || [ $# -gt 3 ]; then
  sed -n '8,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
resolve() {
  git -C "$root" rev-parse --verify --quiet "$1^{commit}" || { echo "not a commit: $1" >&2; exit 2; }
}
base="$(resolve "$1")"
head="$(resolve "${2:-HEAD}")"
programs="${3:-FrameEngineBench}"
cpus="${VANTOR_BENCH_CPUS-10-14}"
rounds="${VANTOR_BENCH_ROUNDS:-5}"
jobs="${VANTOR_JOBS:-4}"
dir="${VANTOR_BENCH_COMPARE_DIR:-${TMPDIR:-/tmp}/vantor-bench-compare}"
mkdir -p "$dir"

IFS=',' read -r -a specs <<<"$programs"
targets=()
for spec in "${specs[@]}"; do targets+=("${spec%%:*}"); done

# One tree per side (base, head) that keeps its path: a commit's files as committed
# (git archive: the repository is not touched) are copied over it where they differ,
# so that the next build recompiles only what changed and ccache finds the rest. The
# build folder inside the tree is left alone.
sync_tree() {
  local from=$1 to=$2 f
  (cd "$from" && find . -type f) | while IFS= read -r f; do
    if ! cmp -s "$from/$f" "$to/$f"; then
      mkdir -p "$(dirname "$to/$f")"
      cp "$from/$f" "$to/$f"
    fi
  done
  (cd "$to" && find . -path ./build -prune -o -type f -print) | while IFS= read -r f; do
    [ -e "$from/$f" ] || rm -f "$to/$f"
  done
}
# "hits H of N (P %)" from a build's ccache statistics log, or what kept it from one.
cache_hits() {
  local log=$1
  if [ ! -s "$log" ]; then
    echo "nothing compiled"
    return
  fi
  CCACHE_STATSLOG="$log" ccache --show-log-stats 2>/dev/null | awk '
    /^ *Hits:/ { gsub(/[()]/, ""); hits = $2; calls = $4; rate = $5 }
    END { if (calls == "") print "no cacheable compile"; else printf "hits %s of %s (%s)\n", hits, calls, rate }'
}
prepare() {
  local side=$1 commit=$2 tree="$dir/$1"
  local build="$tree/src/build/bench"
  mkdir -p "$tree/src"
  # A tree of the earlier layout kept its build beside the sources.
  rm -rf "$tree/build"
  if [ "$(cat "$tree/.exported" 2>/dev/null)" != "$commit" ]; then
    local staging
    staging="$(mktemp -d "$dir/.staging.XXXXXX")"
    git -C "$root" archive --format=tar "$commit" | tar -x -C "$staging"
    sync_tree "$staging" "$tree/src"
    rm -rf "$staging"
    echo "$commit" >"$tree/.exported"
  fi
  # Paths under the tree reach ccache relative to the build folder, and the working
  # folder is not hashed: a unit's key does not depend on where the tree lies.
  local stats="$tree/ccache-stats.log"
  local cache=(env CCACHE_BASEDIR="$tree/src" CCACHE_NOHASHDIR=1)
  rm -f "$stats"
  if [ ! -f "$build/build.ninja" ]; then
    "${cache[@]}" cmake -S "$tree/src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_BENCH=ON \
      -DVANTOR_TESTS=OFF >"$tree/configure.log" 2>&1 || {
      echo "configuring $commit failed: $tree/configure.log" >&2
      exit 1
    }
  fi
  echo "building ${targets[*]} of $(git -C "$root" log -1 --format='%h %s' "$commit" | cut -c1-70)" >&2
  "${cache[@]}" CCACHE_STATSLOG="$stats" cmake --build "$build" -j "$jobs" --target "${targets[@]}" >"$tree/build.log" 2>&1 || {
    echo "building $commit failed: $tree/build.log" >&2
    exit 1
  }
  hits[$side]="$(cache_hits "$stats")"
  echo "ccache of $side: ${hits[$side]}" >&2
}
declare -A hits
# One run at a time over the same trees.
exec 9>"$dir/.lock"
flock 9
prepare base "$base"
prepare head "$head"

pin=()
if [ -n "$cpus" ] && command -v taskset >/dev/null 2>&1; then
  pin=(taskset -c "$cpus")
fi

results="$(mktemp -d "${TMPDIR:-/tmp}/bench-compare-results.XXXXXX")"
trap 'rm -rf "$results"' EXIT
echo "BASE $(git -C "$root" log -1 --format='%h %s' "$base" | cut -c1-80)"
echo "HEAD $(git -C "$root" log -1 --format='%h %s' "$head" | cut -c1-80)"
echo "CPUs ${cpus:-(not pinned)}, $rounds rounds, load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ccache: BASE ${hits[base]}, HEAD ${hits[head]}"
loads=()
failed=0
for ((round = 1; round <= rounds; ++round)); do
  # Alternate which build goes first, so that a drift of the machine's load weighs on
  # both alike.
  order=(base head)
  ((round % 2 == 0)) && order=(head base)
  for side in "${order[@]}"; do
    for spec in "${specs[@]}"; do
      program="${spec%%:*}"
      filter=""
      [[ "$spec" == *:* ]] && filter="${spec#*:}"
      out="$results/$side-$program-$round.json"
      if ! "${pin[@]}" "$dir/$side/src/build/bench/bench/$program" ${filter:+--benchmark_filter="$filter"} \
        --benchmark_out="$out" --benchmark_out_format=json >"$results/$side-$program-$round.log" 2>&1; then
        echo "$side $program failed in round $round; the end of its output:" >&2
        tail -5 "$results/$side-$program-$round.log" >&2
        failed=1
      fi
    done
  done
  loads+=("$(cut -d' ' -f1 /proc/loadavg)")
done
echo "load (1 min) after each round: ${loads[*]}; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" "$rounds" <<'EOF'
import json, os, statistics, sys

folder, rounds = sys.argv[1], int(sys.argv[2])
# rows[(program, name)][side] = list of (round, value, metric); errors[(program, name)] = message
rows, errors, order = {}, {}, []
for file in sorted(os.listdir(folder)):
    if not file.endswith('.json'):
        continue
    side, rest = file.split('-', 1)
    program, rnd = rest[:-5].rsplit('-', 1)
    try:
        with open(os.path.join(folder, file)) as f:
            data = json.load(f)
    except (OSError, ValueError):
        continue
    for b in data.get('benchmarks', []):
        if b.get('run_type') == 'aggregate':
            continue
        key = (program, b['name'])
        if key not in rows:
            rows[key] = {'base': [], 'head': []}
            order.append(key)
        if b.get('error_occurred'):
            errors[key] = f"{side}: {b.get('error_message', 'failed')}"
            continue
        if 'cpu_ms_per_frame' in b:
            value, metric = b['cpu_ms_per_frame'], 'cpu_ms_per_frame'
        else:
            value, metric = b['real_time'], 'real_' + b.get('time_unit', 'ns')
        rows[key][side].append((int(rnd), float(value), metric))

def short(name):
    return name[:-len('/real_time')] if name.endswith('/real_time') else name

width = max([len(short(n)) for _, n in order] + [10])
print(f"{'row':<{width}}  {'figure':<16} {'BASE':>10} {'HEAD':>10} {'HEAD/BASE':>9}  spread")
slower = 0
for program in sorted({p for p, _ in order}, key=lambda p: [k[0] for k in order].index(p)):
    print(f"== {program}")
    for key in [k for k in order if k[0] == program]:
        name = short(key[1])
        r = rows[key]
        if key in errors:
            print(f"{name:<{width}}  failed ({errors[key]})")
            continue
        if not r['base'] or not r['head']:
            # A row of one build only (a new or renamed row): its own figure.
            side = 'head' if r['head'] else 'base'
            value = statistics.median(v for _, v, _ in r[side])
            cells = f"{'-':>10} {value:>10.3f}" if side == 'head' else f"{value:>10.3f} {'-':>10}"
            print(f"{name:<{width}}  {r[side][0][2]:<16} {cells} {'-':>9}  only in {side.upper()}")
            continue
        metric = r['head'][0][2]
        base = statistics.median(v for _, v, _ in r['base'])
        head = statistics.median(v for _, v, _ in r['head'])
        b_by_round = {k: v for k, v, _ in r['base']}
        pairs = [v / b_by_round[k] for k, v, _ in r['head'] if b_by_round.get(k)]
        ratio = head / base if base else float('nan')
        spread = f"{min(pairs):.3f}-{max(pairs):.3f}" if pairs else "-"
        mark = ''
        if ratio > 1.10:
            mark = '  slower by more than 10 %'
            slower += 1
        print(f"{name:<{width}}  {metric:<16} {base:>10.3f} {head:>10.3f} {ratio:>9.3f}  {spread}{mark}")
if slower:
    print(f"{slower} row(s) more than 10 % slower: each needs a reason in the change's note")
EOF
exit "$failed"
