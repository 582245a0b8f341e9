#!/usr/bin/env python3
"""Writes the agent's icon: an .ico holding eight PNG images (16 to 256 pixels,
32-bit RGBA) of a blue rounded square with a white M and a tone mark.

    gen_icon.py OUT.ico

Drawn from distances to a few shapes, so every size is anti-aliased without an
image library; the output is the same bytes on every run."""
import math
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
TOP = (0x1E, 0x88, 0xE5)
BOTTOM = (0x0D, 0x47, 0xA1)
# The M and the tone mark, as strokes in a unit square (x right, y down).
STROKES = (
    ((0.27, 0.76), (0.27, 0.36)),
    ((0.27, 0.36), (0.50, 0.62)),
    ((0.50, 0.62), (0.73, 0.36)),
    ((0.73, 0.36), (0.73, 0.76)),
    ((0.56, 0.25), (0.68, 0.13)),
)
STROKE = 0.11
CORNER = 0.22


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def rounded_square_distance(px, py):
    # Signed distance to a square of side 1 with rounded corners; negative inside.
    qx = abs(px - 0.5) - (0.5 - CORNER)
    qy = abs(py - 0.5) - (0.5 - CORNER)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - CORNER


def coverage(distance_px):
    return max(0.0, min(1.0, 0.5 - distance_px))


def pixels(size):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            px, py = (x + 0.5) / size, (y + 0.5) / size
            back = coverage(rounded_square_distance(px, py) * size)
            stroke = min(segment_distance(px, py, a, b) for a, b in STROKES) - STROKE / 2
            ink = coverage(stroke * size) if back > 0 else 0.0
            colour = [TOP[i] + (BOTTOM[i] - TOP[i]) * py for i in range(3)]
            rgb = [round(c + (255 - c) * ink) for c in colour]
            row += bytes(rgb) + bytes([round(255 * back)])
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in pixels(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_icon.py OUT.ico")
    with open(sys.argv[1], "wb") as f:
        f.write(ico([(s, png(s)) for s in SIZES]))


if __name__ == "__main__":
    main()
