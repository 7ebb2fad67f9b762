#!/usr/bin/env python3
"""Whites of Planckian lights in linear sRGB, for the temperature-and-tint test.

Written apart from the filter (which follows Kang et al. 2002 in CIE 1931 xy): the
locus here is Krystek's rational approximation in CIE 1960 uv ("An algorithm to
calculate correlated colour temperature", Color Res. Appl. 10, 1985; 1000-15000 K,
within 1e-4 of Planck's law), checked against published locus points. A tint moves
the white along the locus's normal in CIE 1960 uv by tint * 2e-4 (a Duv of 0.02 at a
tint of 100), positive away from the locus toward green (larger v).

Prints the rows of `kPlanckianWhites` in ColorFilterTests.cpp: kelvin, tint and the
white's linear sRGB (IEC 61966-2-1 matrix) scaled to Rec. 709 luma 1.
Run: python3 planckian_whites.py (needs numpy: apt-get install python3-numpy)
"""
import numpy as np


def krystek_uv(kelvin):
    t = float(kelvin)
    u = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) / (1 + 8.42420235e-4 * t + 7.08145163e-7 * t * t)
    v = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) / (1 - 2.89741816e-5 * t + 1.61456053e-7 * t * t)
    return np.array([u, v])


def xy_of(uv):
    u, v = uv
    d = 2 * u - 8 * v + 4
    return np.array([3 * u / d, 2 * v / d])


def white_xy(kelvin, tint):
    here = krystek_uv(kelvin)
    tangent = krystek_uv(kelvin + 0.5) - krystek_uv(kelvin - 0.5)
    normal = np.array([-tangent[1], tangent[0]]) / np.hypot(*tangent)
    if normal[1] < 0:
        normal = -normal
    return xy_of(here + normal * tint * 2e-4)


XYZ_TO_SRGB = np.array([[3.2404542, -1.5371385, -0.4985314],
                        [-0.9692660, 1.8760108, 0.0415560],
                        [0.0556434, -0.2040259, 1.0572252]])


def linear_srgb(xy):
    x, y = xy
    rgb = XYZ_TO_SRGB @ np.array([x / y, 1.0, (1 - x - y) / y])
    return rgb / (np.array([0.2126, 0.7152, 0.0722]) @ rgb)


# Published Planckian locus points (CIE 1931 xy, four decimals).
PUBLISHED = {2000: (0.5267, 0.4133), 3000: (0.4369, 0.4041), 4000: (0.3805, 0.3768),
             6500: (0.3135, 0.3237), 10000: (0.2807, 0.2884)}
for kelvin, xy in PUBLISHED.items():
    error = np.abs(white_xy(kelvin, 0) - np.array(xy)).max()
    assert error < 5e-4, (kelvin, white_xy(kelvin, 0), xy)

for kelvin, tint in [(6500, 0), (2000, 0), (3000, 0), (4000, 0), (10000, 0), (11000, 0), (6500, 100), (6500, -100),
                     (3000, 50)]:
    r, g, b = linear_srgb(white_xy(kelvin, tint))
    print(f"    {{{kelvin}, {tint}, {{{r:.5f}, {g:.5f}, {b:.5f}}}}},")
