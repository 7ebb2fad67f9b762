#!/bin/sh
# VantorEffectRender --look as a person runs it: a look package written by hand (a cube
# that swaps red and blue, a yellow date line at the lower left, a sprocket strip at the
# right, one overlay record of no known kind), a flat photo made by ffmpeg. The program
# names the overlay it left out; in out.png the picture has the cube's colours, the date
# line is yellow ink in its corner and the sprocket changes its box.
set -eu
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -loglevel error -f lavfi -i color=c=0x204080:s=640x480 -frames:v 1 -q:v 1 "$work/in.jpg"
look="$work/Swap.look"
mkdir "$look"
printf '%s' '{"name":"Swap","id":"8C1F3C52-5B27-4C1E-9A32-6D3F3E1B2A10","lutIntensity":1}' > "$look/metadata"
printf '%s' '{"effects":[],"colorSliders":null,"curveData":[],"hslColorMap":null,"toneValues":null}' > "$look/toolGroups"
printf '%s' '{}' > "$look/graphics"
{
  echo 'TITLE "Swap red and blue"'
  echo 'LUT_3D_SIZE 2'
  for b in 0 1; do for g in 0 1; do for r in 0 1; do echo "$b $g $r"; done; done; done
} > "$look/cube"
cat > "$look/overlays" <<'JSON'
[{"blurRadius":0,"scale":1,"jitter":0,"rotation":0,
  "overlayType":{"type":"dateoverlay","dateFormat":2,"text":"","font":"DejaVuSans",
                 "color":{"red":1,"green":0.898,"blue":0,"alpha":1},"alignment":0}},
 {"horizontal":[{"left":0.05}],"vertical":[{"bottom":0.05}]},
 {"blurRadius":0,"scale":2,"jitter":0,"rotation":0,
  "overlayType":{"type":"sprocket","cornerRadius":0.3,
                 "backgroundColor":{"type":"float4","value":{"x":0,"y":0,"z":0,"w":1}},
                 "borderColor":{"type":"float4","value":{"x":1,"y":1,"z":1,"w":1}}}},
 {"horizontal":[{"right":0.02}],"vertical":[{"center":0}]},
 {"blurRadius":0,"scale":1,"jitter":0,"rotation":0,"overlayType":{"type":"balloon"}},
 {"horizontal":[{"center":0}],"vertical":[{"center":0}]}]
JSON
"$program" --look "$look" "$work/in.jpg" "$work/out.png" 2>"$work/err.txt"
grep -q 'overlays\[2\]: Invalid overlay type' "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
size="$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$work/out.png")"
[ "$size" = "640,480" ] || { echo "size $size"; exit 1; }
pixel() { ffmpeg -loglevel error -i "$work/out.png" -vf "crop=1:1:$1:$2" -f rawvideo -pix_fmt rgb24 - | od -An -tu1 | tr -s ' '; }
near() { # near "r g b" R G B tolerance
  set -- $1 "$2" "$3" "$4" "$5"
  [ $(( ($1-$4)*($1-$4) < $7*$7 && ($2-$5)*($2-$5) < $7*$7 && ($3-$6)*($3-$6) < $7*$7 )) -eq 1 ]
}
middle="$(pixel 320 240)"
near "$middle" 128 64 32 8 || { echo "middle $middle, want the cube's 128 64 32"; exit 1; }
# Yellow ink of the date line in its corner box (x 32…, from 24 above the bottom up).
yellow="$(ffmpeg -loglevel error -i "$work/out.png" -vf "crop=300:40:32:$((480-24-40))" -f rawvideo -pix_fmt rgb24 - |
          od -An -v -tu1 -w3 | awk '$1 > 200 && $2 > 180 && $3 < 80 { n++ } END { print n + 0 }')"
[ "$yellow" -gt 100 ] || { echo "date ink $yellow"; exit 1; }
# The sprocket's box at the right edge (200 reference units = 89 pixels wide) is not the picture.
changed="$(ffmpeg -loglevel error -i "$work/out.png" -vf "crop=80:80:$((640-13-85)):200" -f rawvideo -pix_fmt rgb24 - |
           od -An -v -tu1 -w3 | awk '($1-128)^2 + ($2-64)^2 + ($3-32)^2 > 900 { n++ } END { print n + 0 }')"
[ "$changed" -gt 500 ] || { echo "sprocket pixels $changed"; exit 1; }
echo ok
