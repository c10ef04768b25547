#!/usr/bin/env python3
"""Renders elant.svg (filled rectangles only) to the PNG sizes that are committed beside it.

Debian's ImageMagick has no SVG reader and Qt needs an extra module for one, so the window icon
and the fixed-size theme icons are plain PNGs; run this after changing elant.svg:
    python3 data/icons/render-png.py
"""
import re
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
SIZES = (16, 32, 48, 64, 128, 256)
SAMPLES = 4  # per axis and pixel, for smooth edges


def rects(svg):
    for attrs in re.findall(r"<rect\s([^>]*)/>", svg):
        a = dict(re.findall(r'(\w+)="([^"]*)"', attrs))
        colour = a["fill"].lstrip("#")
        if len(colour) == 3:
            colour = "".join(c * 2 for c in colour)
        yield (float(a["x"]), float(a["y"]), float(a["width"]), float(a["height"]), float(a.get("rx", 0)),
               tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4)))


def inside(px, py, r):
    x, y, w, h, rx, _ = r
    if not (x <= px < x + w and y <= py < y + h):
        return False
    cx = min(max(px, x + rx), x + w - rx)
    cy = min(max(py, y + rx), y + h - rx)
    return (px - cx) ** 2 + (py - cy) ** 2 <= rx * rx


def render(shapes, view, size):
    rows = []
    for j in range(size):
        row = bytearray([0])  # filter type: none
        for i in range(size):
            acc = [0, 0, 0, 0]
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    px = (i + (si + 0.5) / SAMPLES) * view / size
                    py = (j + (sj + 0.5) / SAMPLES) * view / size
                    colour = None
                    for r in shapes:
                        if inside(px, py, r):
                            colour = r[5]
                    if colour:
                        acc[0] += colour[0]; acc[1] += colour[1]; acc[2] += colour[2]; acc[3] += 255
            n = SAMPLES * SAMPLES
            alpha = acc[3] // n
            if alpha:
                row += bytes([acc[0] * 255 // acc[3], acc[1] * 255 // acc[3], acc[2] * 255 // acc[3], alpha])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + \
        chunk(b"IEND", b"")


def main():
    svg = (HERE.parent / "elant.svg").read_text()
    view = float(re.search(r'viewBox="0 0 (\d+) \d+"', svg).group(1))
    shapes = list(rects(svg))
    for size in SIZES:
        (HERE / f"elant-{size}.png").write_bytes(png(render(shapes, view, size), size))


if __name__ == "__main__":
    main()
