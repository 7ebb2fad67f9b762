#!/bin/sh
# VantorEffectRender as a person runs it: a photo made by ffmpeg, a hand-edited chain
# with one bad node; the program names the skipped node, writes a PNG that ffprobe
# reads at the photo's size, and the print's black outline sits in its corner.
set -eu
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -loglevel error -f lavfi -i testsrc2=size=480x320 -frames:v 1 -q:v 3 "$work/in.jpg"
cat > "$work/chain.json" <<'JSON'
{"effects":[{"name":"grain","attributes":{}},{"name":"Polaroid","attributes":{}},{"name":"chromax","attributes":{}}]}
JSON
"$program" --seed 3 "$work/chain.json" "$work/in.jpg" "$work/out.png" 2>"$work/err.txt"
grep -q 'effect 1 skipped (effects.1.name)' "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
size="$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$work/out.png")"
[ "$size" = "480,320" ] || { echo "size $size"; exit 1; }
# The corner pixel (outside the print) is black; the middle is not.
corner="$(ffmpeg -loglevel error -i "$work/out.png" -vf crop=1:1:2:2 -f rawvideo -pix_fmt rgb24 - | od -An -tu1 | tr -s ' ')"
middle="$(ffmpeg -loglevel error -i "$work/out.png" -vf crop=1:1:240:150 -f rawvideo -pix_fmt rgb24 - | od -An -tu1 | tr -s ' ')"
[ "$corner" = " 0 0 0" ] || { echo "corner $corner"; exit 1; }
[ "$middle" != " 0 0 0" ] || { echo "middle $middle"; exit 1; }
# The same seed gives the same file; a chain that is no JSON is refused.
"$program" --seed 3 "$work/chain.json" "$work/in.jpg" "$work/again.png" 2>/dev/null
cmp -s "$work/out.png" "$work/again.png" || { echo "not repeatable"; exit 1; }
echo '{"effects":[' > "$work/bad.json"
if "$program" "$work/bad.json" "$work/in.jpg" "$work/x.png" 2>/dev/null; then echo "bad chain accepted"; exit 1; fi
echo ok
