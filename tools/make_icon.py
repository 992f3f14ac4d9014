#!/usr/bin/python3
"""Draws the Orvane application icon and writes it in the two forms the build
needs: a Windows icon file with nine images (48, 32 and 16 pixels, each at 4,
8 and 24 bits per pixel) for the resource script, and a PNG for the desktop
entry, or several PNGs, one per size of the icon theme. Only the standard
library is used, so that the build needs no imaging package.

    make_icon.py ICO_PATH PNG_PATH [PNG_SIZE [PNG_PATH PNG_SIZE]...]
"""

import struct
import sys
import zlib

SIZES = (48, 32, 16)
DEPTHS = (4, 8, 24)
SUPERSAMPLES = 4


def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def inside_rounded_square(x, y, inset, radius):
    """Whether (x, y) in the unit square lies in a square inset by `inset` with
    corners rounded to `radius`."""
    lo, hi = inset + radius, 1.0 - inset - radius
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and inset <= x <= 1 - inset and inset <= y <= 1 - inset


def artwork(x, y):
    """The colour (r, g, b, a) at (x, y) of the unit square, y downwards: a blue
    tile holding a small framed picture of a hill under a sun."""
    if not inside_rounded_square(x, y, 0.02, 0.18):
        return (0, 0, 0, 0)
    if not inside_rounded_square(x, y, 0.07, 0.14):
        return (18, 42, 92, 255)  # the tile's dark rim
    # The picture inside its white mount.
    if 0.2 <= x <= 0.8 and 0.24 <= y <= 0.76:
        if not (0.26 <= x <= 0.74 and 0.30 <= y <= 0.70):
            return (250, 250, 250, 255)
        if (x - 0.62) ** 2 + (y - 0.42) ** 2 <= 0.065 ** 2:
            return (255, 200, 40, 255)
        hill = 0.70 - 0.24 * max(0.0, 1.0 - abs(x - 0.42) / 0.22)
        if y >= hill:
            return (46, 160, 80, 255)
        return tuple(int(c) for c in lerp((120, 190, 255), (200, 230, 255), (y - 0.30) / 0.40)) + (255,)
    top, bottom = (40, 110, 220), (20, 60, 150)
    return tuple(int(c) for c in lerp(top, bottom, y)) + (255,)


def render(size):
    """Rows of (r, g, b, a), top row first, with each pixel the mean of a grid
    of samples so that edges are smooth at every size."""
    rows = []
    n = SUPERSAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = artwork((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(c / acc[3])) for c in acc[:3]) + (int(round(alpha)),))
        rows.append(row)
    return rows


def vga_palette():
    """The sixteen colours of the standard 4-bit palette."""
    return [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
            (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
            (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def cube_palette():
    """A 6 x 6 x 6 colour cube followed by 40 greys: 256 colours."""
    steps = (0, 51, 102, 153, 204, 255)
    colours = [(r, g, b) for r in steps for g in steps for b in steps]
    colours += [(int(i * 255 / 41),) * 3 for i in range(1, 41)]
    return colours


def nearest(palette, colour, cache):
    if colour not in cache:
        cache[colour] = min(range(len(palette)),
                            key=lambda i: sum((p - c) ** 2 for p, c in zip(palette[i], colour)))
    return cache[colour]


def dib_image(rows, depth):
    """One icon image in the resource format: a BITMAPINFOHEADER of twice the
    height, the colour table, the colour rows and the 1-bit transparency mask,
    both bottom-up with rows padded to four bytes."""
    size = len(rows)
    palette = {4: vga_palette(), 8: cube_palette()}.get(depth, [])
    cache = {}
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray()
        if depth == 24:
            for r, g, b, a in row:
                line += bytes((b, g, r)) if a >= 128 else b"\0\0\0"
        else:
            indices = [nearest(palette, (r, g, b), cache) if a >= 128 else 0 for r, g, b, a in row]
            if depth == 8:
                line += bytes(indices)
            else:
                for i in range(0, size, 2):
                    line.append((indices[i] << 4) | (indices[i + 1] if i + 1 < size else 0))
        line += b"\0" * (-len(line) % 4)
        xor += line
        bits = bytearray((size + 7) // 8)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        bits += b"\0" * (-len(bits) % 4)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, depth, 0, len(xor) + len(mask), 0, 0, 0, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + table + bytes(xor) + bytes(mask)


def write_ico(path):
    images = []
    for size in SIZES:
        rows = render(size)
        for depth in DEPTHS:
            images.append((size, depth, dib_image(rows, depth)))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, depth, data in images:
        colours = 16 if depth == 4 else 0
        out += struct.pack("<BBBBHHII", size, size, colours, 0, 1, depth, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def write_png(path, size):
    rows = render(size)
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main(argv):
    if len(argv) < 3 or (len(argv) > 4 and len(argv) % 2 != 0):
        sys.stderr.write(__doc__)
        return 2
    write_ico(argv[1])
    if len(argv) == 3:
        write_png(argv[2], 128)
    for at in range(2, len(argv) - 1, 2):
        write_png(argv[at], int(argv[at + 1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
