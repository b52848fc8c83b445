#!/usr/bin/env python3
"""Writes tarvos.ico, the icon an application gets when its packer is given no --icon.

Four images of one picture: 16x16, 32x32 and 48x48 as 32-bit DIBs (with the 1-bit AND mask
older readers want), 256x256 as PNG (how large icons are stored since Vista). The picture is
computed, not drawn: a rounded square in a vertical blue gradient with a white "T", each pixel
averaged over 4x4 samples. Only the standard library is used, and nothing depends on time or
locale, so the file comes out the same on every run; the committed tarvos.ico is its output.

Usage: make_icon.py [OUTPUT]   (default: tarvos.ico beside this script)
"""

import os
import struct
import sys
import zlib

SIZES_DIB = (16, 32, 48)
SIZE_PNG = 256
SAMPLES = 4


def coverage_rounded_square(x, y, radius):
    """1 inside the square [0.04, 0.96]^2 with corners of RADIUS, else 0."""
    lo, hi = 0.04, 0.96
    if x < lo or x > hi or y < lo or y > hi:
        return 0
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return 1 if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius else 0


def inside_t(x, y):
    bar = 0.22 <= x <= 0.78 and 0.22 <= y <= 0.36
    stem = 0.42 <= x <= 0.58 and 0.22 <= y <= 0.80
    return bar or stem


def pixel(size, px, py):
    """RGBA of pixel (px, py) of a SIZE x SIZE image, row 0 at the top."""
    r = g = b = a = 0.0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if not coverage_rounded_square(x, y, 0.18):
                continue
            if inside_t(x, y):
                cr, cg, cb = 255.0, 255.0, 255.0
            else:
                # Light blue at the top to deep blue at the bottom.
                cr, cg, cb = 60 - 40 * y, 140 - 70 * y, 235 - 45 * y
            r, g, b, a = r + cr, g + cg, b + cb, a + 1
    n = SAMPLES * SAMPLES
    if a == 0:
        return (0, 0, 0, 0)
    # Colour averaged over the covered samples, alpha by coverage (straight alpha).
    return (round(r / a), round(g / a), round(b / a), round(255 * a / n))


def image(size):
    return [[pixel(size, x, y) for x in range(size)] for y in range(size)]


def dib(size):
    rows = image(size)
    xor = bytearray()
    for row in reversed(rows):  # DIBs are stored bottom-up
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    # The height of an icon DIB counts the colour image and the mask: twice the icon's.
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return bytes(header + xor + mask)


def png(size):
    rows = image(size)
    raw = bytearray()
    for row in rows:
        raw += b"\x00"  # filter: none
        for px in row:
            raw += bytes(px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def ico(images):
    """IMAGES: (size, data) pairs. ICONDIR, one ICONDIRENTRY each, then the data in order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "tarvos.ico")
    images = [(s, dib(s)) for s in SIZES_DIB] + [(SIZE_PNG, png(SIZE_PNG))]
    with open(target, "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
