#!/usr/bin/env python3
"""Draws the launcher's icon (a golden gate under a night sky) and writes
questgate.ico with 16, 32 and 48 pixel images. Run it again after changing
the drawing; the .ico is kept in the repository for the resource compiler."""
import math
import struct
import sys


def pixel(x, y, size):
    """BGRA of one pixel; coordinates in 0..1 with y going down."""
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    # Rounded square plate.
    r = 0.18
    dx = max(abs(u - 0.5) - (0.5 - r), 0.0)
    dy = max(abs(v - 0.5) - (0.5 - r), 0.0)
    inside = math.hypot(dx, dy) <= r
    if not inside:
        return (0, 0, 0, 0)
    # Night sky gradient.
    t = v
    sky = (int(40 + 60 * t), int(14 + 30 * t), int(10 + 20 * t))  # B, G, R: deep blue to purple
    color = sky
    # The gate: two pillars and an arch, in gold.
    gold = (60, 180, 236)
    pillar = (0.24 <= u <= 0.36 or 0.64 <= u <= 0.76) and 0.40 <= v <= 0.86
    arch_d = math.hypot(u - 0.5, (v - 0.42) * 1.15)
    arch = 0.14 <= arch_d <= 0.27 and v <= 0.42
    beam = 0.16 <= u <= 0.84 and 0.82 <= v <= 0.88
    if pillar or arch or beam:
        color = gold
    # A small moon.
    if math.hypot(u - 0.78, v - 0.2) <= 0.07:
        color = (200, 240, 250)
    return color + (255,)


def image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        rows.append(b"".join(bytes(pixel(x, y, size)) for x in range(size)))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # alpha carries the shape
    return header + b"".join(rows) + mask


def main(path):
    sizes = [16, 32, 48]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "questgate.ico")
