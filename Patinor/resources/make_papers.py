#!/usr/bin/env python3
"""Renders the paper images of the instant-film looks (our own, procedural) as PNG.

Run once from this folder; the PNG files are kept in the tree. Each paper is a warm
off-white with fibres (value noise at three scales) and a faint mottle; the
"contrast" papers have stronger grain. Seeded: the same files every run.
"""
import random, struct, zlib

def value_noise(w, h, cell, rng):
    gw, gh = w // cell + 2, h // cell + 2
    grid = [[rng.random() for _ in range(gw)] for _ in range(gh)]
    out = [[0.0] * w for _ in range(h)]
    for y in range(h):
        gy, fy = divmod(y / cell, 1)
        gy = int(gy); sy = fy * fy * (3 - 2 * fy)
        for x in range(w):
            gx, fx = divmod(x / cell, 1)
            gx = int(gx); sx = fx * fx * (3 - 2 * fx)
            a = grid[gy][gx] + (grid[gy][gx + 1] - grid[gy][gx]) * sx
            b = grid[gy + 1][gx] + (grid[gy + 1][gx + 1] - grid[gy + 1][gx]) * sx
            out[y][x] = a + (b - a) * sy
    return out

def write_png(path, w, h, rows):
    raw = b''.join(b'\x00' + bytes(r) for r in rows)
    def chunk(kind, data):
        c = struct.pack('>I', len(data)) + kind + data
        return c + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(png)

def paper(name, seed, base, grain, size=384):
    rng = random.Random(seed)
    fine = value_noise(size, size, 2, rng)
    mid = value_noise(size, size, 9, rng)
    mottle = value_noise(size, size, 64, rng)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            v = 1.0 + grain * ((fine[y][x] - 0.5) * 0.6 + (mid[y][x] - 0.5) * 0.3) + (mottle[y][x] - 0.5) * 0.05
            for c in base:
                row.append(max(0, min(255, round(c * v * 255))))
        rows.append(row)
    write_png(name, size, size, rows)

paper('timezero_polaroid_texture_contrast.png', 11, (0.96, 0.95, 0.91), 0.22)
paper('packfilm_polaroid_texture_contrast.png', 12, (0.94, 0.93, 0.90), 0.26)
paper('panzero_contrast.png', 13, (0.90, 0.90, 0.90), 0.30)
paper('oculus_texture_light_sq1.png', 14, (0.98, 0.98, 0.97), 0.12)
