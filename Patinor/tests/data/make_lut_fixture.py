#!/usr/bin/env python3
"""Makes the LUT comparison fixture of the frame-engine tests.

grade33.cube         a 33-point colour grade (contrast curve, warm shadows, cool
                     highlights, a channel mix and a saturation boost) written with
                     six decimals, red fastest
lut_input_64x48.rgb  a 64 x 48 RGB24 test image: ramps, a hue sweep, saturated
                     patches and pseudo-random pixels
lut_ffmpeg_64x48.rgb the image through ffmpeg's lut3d filter, trilinear

Run from this folder: python3 make_lut_fixture.py (needs ffmpeg on PATH).
"""
import colorsys
import math
import random
import subprocess

N = 33
W, H = 64, 48


def grade(r, g, b):
    def curve(v):  # soft S-curve
        return v * v * (3 - 2 * v) * 0.6 + v * 0.4
    r, g, b = curve(r), curve(g), curve(b)
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    r += 0.06 * (1 - y) - 0.03 * y   # warm shadows, cool highlights
    b += -0.05 * (1 - y) + 0.05 * y
    r, g, b = (0.9 * r + 0.08 * g + 0.02 * b, 0.05 * r + 0.9 * g + 0.05 * b, 0.02 * r + 0.1 * g + 0.88 * b)
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    s = 1.25
    return [min(1.0, max(0.0, y + (c - y) * s)) for c in (r, g, b)]


def write_cube(path):
    with open(path, "w") as f:
        f.write('TITLE "Frame engine test grade"\n')
        f.write("LUT_3D_SIZE %d\n" % N)
        for bi in range(N):
            for gi in range(N):
                for ri in range(N):
                    f.write("%.6f %.6f %.6f\n" % tuple(grade(ri / (N - 1), gi / (N - 1), bi / (N - 1))))


def write_image(path):
    rnd = random.Random(20261216)
    px = bytearray()
    for y in range(H):
        for x in range(W):
            if y < 8:
                v = round(x * 255 / (W - 1))
                c = (v, v, v)
            elif y < 16:
                r, g, b = colorsys.hsv_to_rgb(x / W, 1.0, 1.0)
                c = tuple(round(v * 255) for v in (r, g, b))
            elif y < 24:
                r, g, b = colorsys.hsv_to_rgb(x / W, 0.4 + 0.5 * math.sin(x / 7) ** 2, (y - 16) / 8 + 0.05)
                c = tuple(min(255, round(v * 255)) for v in (r, g, b))
            else:
                c = (rnd.randrange(256), rnd.randrange(256), rnd.randrange(256))
            px += bytes(c)
    with open(path, "wb") as f:
        f.write(px)


write_cube("grade33.cube")
write_image("lut_input_64x48.rgb")
subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "%dx%d" % (W, H),
                "-i", "lut_input_64x48.rgb", "-vf", "lut3d=file=grade33.cube:interp=trilinear",
                "-f", "rawvideo", "-pix_fmt", "rgb24", "lut_ffmpeg_64x48.rgb"], check=True)
