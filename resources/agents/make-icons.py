#!/usr/bin/env python3
"""Writes the agent brand marks as PNG files: a white glyph on a clear ground, which the avatars
draw on the brand's colour.

The marks are the project's own simple drawings (an open ring for "claude", a prompt for
"openai"), made here from strokes with round ends, so no outside artwork is involved. The output
is the same on every run. Usage: make-icons.py OUTPUT_FOLDER
"""

import math
import os
import struct
import sys
import zlib

SIZE = 128
SAMPLES = 4  # per side of a pixel


def segment(px, py, ax, ay, bx, by):
    """Distance from a point to the segment a-b."""
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def claude(x, y):
    # An open ring with its opening to the right, like a "C", round at both ends, and a dot at its
    # centre.
    s = SIZE
    cx = cy = s / 2
    r = s * 0.34
    angle = math.degrees(math.atan2(cy - y, x - cx)) % 360
    if angle <= 50 or angle >= 310:
        ends = [(cx + r * math.cos(math.radians(a)), cy - r * math.sin(math.radians(a))) for a in (50, 310)]
        ring = min(math.hypot(x - ex, y - ey) for ex, ey in ends)
    else:
        ring = abs(math.hypot(x - cx, y - cy) - r)
    return ring <= s * 0.075 or math.hypot(x - cx, y - cy) <= s * 0.085


def openai(x, y):
    # A command prompt: a chevron and a cursor bar.
    s = SIZE
    w = s * 0.065
    chevron = min(segment(x, y, s * 0.22, s * 0.28, s * 0.48, s * 0.50),
                  segment(x, y, s * 0.48, s * 0.50, s * 0.22, s * 0.72))
    cursor = segment(x, y, s * 0.56, s * 0.72, s * 0.80, s * 0.72)
    return chevron <= w or cursor <= w


def render(inside):
    rows = []
    step = 1.0 / SAMPLES
    for py in range(SIZE):
        row = bytearray([0])  # filter type: none
        for px in range(SIZE):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    if inside(px + (sx + 0.5) * step, py + (sy + 0.5) * step):
                        hits += 1
            alpha = round(255 * hits / (SAMPLES * SAMPLES))
            row += bytes((255, 255, 255, alpha))
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, inside in (("claude", claude), ("openai", openai)):
        path = os.path.join(out, name + ".png")
        with open(path + ".tmp", "wb") as f:
            f.write(png(render(inside)))
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
