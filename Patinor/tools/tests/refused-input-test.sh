#!/bin/sh
# VantorEffectRender meets hostile files as a person hands them over: a 66 KB chain of
# 2000 grains on a 1080p photo (refused before any effect is made: the peak resident
# memory of the program, getrusage of the child, stays under the 1 GiB working-set
# limit, where it rendered at 8.6 GB before), 256 grains on a 4K photo (read, refused for
# the frame with the limit named), a 100 x 100 frame layout in chain JSON (the frame
# system named as left out with its reason) and look packages whose cube is refused (a
# NaN, size 0, size 257: refused with the line, no ungraded picture written).
set -eu
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -loglevel error -f lavfi -i color=c=0x204080:s=1920x1080 -frames:v 1 -q:v 2 "$work/hd.jpg"
ffmpeg -loglevel error -f lavfi -i color=c=0x204080:s=3840x2160 -frames:v 1 -q:v 2 "$work/uhd.jpg"
fail() { echo "$1"; [ -f "$work/err.txt" ] && cat "$work/err.txt"; exit 1; }

# Runs the program; prints its exit status and its peak resident memory in KiB.
run() {
  python3 - "$program" "$@" 2>"$work/err.txt" <<'PY'
import resource, subprocess, sys
status = subprocess.run(sys.argv[1:], stdout=sys.stderr).returncode
print(status, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
}
grains() {
  python3 -c "import json,sys; print(json.dumps({'effects':[{'name':'grain','attributes':{}}]*int(sys.argv[1])}, separators=(',',':')))" "$1"
}

# refused NAME CHAIN PICTURE REASON: exit status 2, the reason on stderr, no picture,
# and the peak resident memory under the 1 GiB working-set limit.
refused() {
  rm -f "$work/out.png"
  set -- "$1" $(run "$2" "$3" "$work/out.png") "$4"
  [ "$2" = 2 ] || fail "$1: exit status $2"
  [ "$3" -lt $((1024 * 1024)) ] || fail "$1: $3 KiB resident"
  grep -q "$4" "$work/err.txt" || fail "$1: no reason"
  [ ! -e "$work/out.png" ] || fail "$1: a picture was written"
}
grains 2000 > "$work/many.json"
refused "2000 grains" "$work/many.json" "$work/hd.jpg" \
  'not an effect chain (effects): The chain holds 2000 effects; at most 256 are allowed.'
grains 256 > "$work/heavy.json"
refused "256 grains at 4K" "$work/heavy.json" "$work/uhd.jpg" \
  'MiB of working memory for a 3840 x 2160 frame; the limit is 1024 MiB.'

python3 -c "
import json
grid = {'type': 'grid', 'value': [[1] * 100] * 100}
print(json.dumps({'effects': [{'name': 'frameSystem', 'attributes': {'frame_layoutGrid': grid}},
                              {'name': 'vignette', 'attributes': {}}]}))" > "$work/grid.json"
set -- $(run "$work/grid.json" "$work/hd.jpg" "$work/out.png")
[ "$1" = 0 ] || fail "100 x 100 layout: exit status $1"
grep -q 'effect 0 skipped (effects.0.attributes.frame_layoutGrid): The frame layout has more than 16 rows or columns.' \
  "$work/err.txt" || fail "100 x 100 layout: not named"

for case in "nan:line 4: nan 0 0" "zero:line 1: LUT_3D_SIZE 0" "large:line 1: LUT_3D_SIZE 257"; do
  name="${case%%:*}"; line="${case#*:}"
  look="$work/$name.look"
  mkdir "$look"
  printf '%s' '{"name":"Bad","id":"8C1F3C52-5B27-4C1E-9A32-6D3F3E1B2A10","lutIntensity":1}' > "$look/metadata"
  printf '%s' '{"effects":[],"colorSliders":null,"curveData":[],"hslColorMap":null,"toneValues":null}' > "$look/toolGroups"
  case "$name" in
    nan) printf 'LUT_3D_SIZE 2\n0 0 0\n1 0 0\nnan 0 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n' > "$look/cube" ;;
    zero) printf 'LUT_3D_SIZE 0\n' > "$look/cube" ;;
    large) printf 'LUT_3D_SIZE 257\n0 0 0\n' > "$look/cube" ;;
  esac
  rm -f "$work/out.png"
  set -- $(run --look "$look" "$work/hd.jpg" "$work/out.png")
  [ "$1" = 2 ] || fail "cube $name: exit status $1"
  grep -q "the look's cube is refused: .*$line" "$work/err.txt" || fail "cube $name: no line"
  [ ! -e "$work/out.png" ] || fail "cube $name: an ungraded picture was written"
done
echo ok
