#!/usr/bin/python3
"""Draws the Orvane application icon and writes it in the forms the build
needs: a Windows icon file with nine images (48, 32 and 16 pixels, each at 4,
8 and 24 bits per pixel) for the resource script, and a PNG for the desktop
entry, or several PNGs, one per size of the icon theme, and, with --svg, the
theme's scalable icon: the same shapes, from the same numbers, as SVG. Only
the standard library is used, so that the build needs no imaging package.

    make_icon.py [--svg SVG_PATH] ICO_PATH PNG_PATH [PNG_SIZE [PNG_PATH PNG_SIZE]...]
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


# The artwork in the unit square, y downwards: a blue tile with a dark rim
# holding a small picture in a white mount, of a hill under a sun in a sky.
# Each rounded square is (inset, corner radius); each rectangle (left, top,
# right, bottom); each gradient runs from its top colour at y0 to its bottom
# one at y1.
TILE = (0.02, 0.18)
TILE_RIM = (18, 42, 92)
TILE_FACE = (0.07, 0.14)
TILE_FACE_GRADIENT = ((40, 110, 220), 0.0, (20, 60, 150), 1.0)
MOUNT = (0.2, 0.24, 0.8, 0.76)
MOUNT_COLOUR = (250, 250, 250)
PICTURE = (0.26, 0.30, 0.74, 0.70)
SKY_GRADIENT = ((120, 190, 255), 0.30, (200, 230, 255), 0.70)
SUN = (0.62, 0.42, 0.065)  # centre and radius
SUN_COLOUR = (255, 200, 40)
# The hill: a triangle from the picture's bottom edge, of this peak (x and
# height) and half-width, cut off by the picture's frame.
HILL = (0.42, 0.24, 0.22)
HILL_COLOUR = (46, 160, 80)


def inside_rectangle(x, y, rectangle):
    left, top, right, bottom = rectangle
    return left <= x <= right and top <= y <= bottom


def gradient_colour(gradient, y):
    top, y0, bottom, y1 = gradient
    return tuple(int(c) for c in lerp(top, bottom, (y - y0) / (y1 - y0))) + (255,)


def artwork(x, y):
    """The colour (r, g, b, a) at (x, y) of the unit square, y downwards."""
    if not inside_rounded_square(x, y, *TILE):
        return (0, 0, 0, 0)
    if not inside_rounded_square(x, y, *TILE_FACE):
        return TILE_RIM + (255,)
    if inside_rectangle(x, y, MOUNT):
        if not inside_rectangle(x, y, PICTURE):
            return MOUNT_COLOUR + (255,)
        sun_x, sun_y, sun_radius = SUN
        if (x - sun_x) ** 2 + (y - sun_y) ** 2 <= sun_radius ** 2:
            return SUN_COLOUR + (255,)
        peak_x, peak_height, half_width = HILL
        hill = PICTURE[3] - peak_height * max(0.0, 1.0 - abs(x - peak_x) / half_width)
        if y >= hill:
            return HILL_COLOUR + (255,)
        return gradient_colour(SKY_GRADIENT, y)
    return gradient_colour(TILE_FACE_GRADIENT, y)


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


def svg_document(size=256):
    """The artwork as an SVG document of SIZE x SIZE user units: the shapes
    artwork() tests pixels against, drawn in the same order from the same
    numbers, so that a renderer's picture of it is the PNGs' at any size."""

    def n(value):
        return ("%.3f" % (value * size)).rstrip("0").rstrip(".")

    def rgb(colour):
        return "#%02x%02x%02x" % colour

    def rounded_square(inset, radius, fill):
        return '<rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="%s"/>' % (
            n(inset), n(inset), n(1 - 2 * inset), n(1 - 2 * inset), n(radius), fill)

    def rectangle(area, fill, extra=""):
        left, top, right, bottom = area
        return '<rect x="%s" y="%s" width="%s" height="%s" fill="%s"%s/>' % (
            n(left), n(top), n(right - left), n(bottom - top), fill, extra)

    def gradient(name, spec):
        top, y0, bottom, y1 = spec
        return ('<linearGradient id="%s" gradientUnits="userSpaceOnUse" x1="0" y1="%s" x2="0" y2="%s">'
                '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient>'
                % (name, n(y0), n(y1), rgb(top), rgb(bottom)))

    left, top, right, bottom = PICTURE
    peak_x, peak_height, half_width = HILL
    sun_x, sun_y, sun_radius = SUN
    hill = " ".join("%s,%s" % (n(x), n(y)) for x, y in (
        (peak_x - half_width, bottom), (peak_x, bottom - peak_height), (peak_x + half_width, bottom)))
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">' % (
            size, size, size, size),
        '<defs>',
        gradient("face", TILE_FACE_GRADIENT),
        gradient("sky", SKY_GRADIENT),
        '<clipPath id="picture">%s</clipPath>' % rectangle(PICTURE, "#000"),
        '</defs>',
        rounded_square(TILE[0], TILE[1], rgb(TILE_RIM)),
        rounded_square(TILE_FACE[0], TILE_FACE[1], "url(#face)"),
        rectangle(MOUNT, rgb(MOUNT_COLOUR)),
        rectangle(PICTURE, "url(#sky)"),
        '<polygon points="%s" fill="%s" clip-path="url(#picture)"/>' % (hill, rgb(HILL_COLOUR)),
        '<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (n(sun_x), n(sun_y), n(sun_radius), rgb(SUN_COLOUR)),
        '</svg>',
    ]
    return "\n".join(lines) + "\n"


def write_svg(path):
    with open(path, "w", encoding="utf-8") as f:
        f.write(svg_document())


def main(argv):
    svg_path = None
    if len(argv) > 2 and argv[1] == "--svg":
        svg_path = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) < 3 or (len(argv) > 4 and len(argv) % 2 != 0):
        sys.stderr.write(__doc__)
        return 2
    write_ico(argv[1])
    if len(argv) == 3:
        write_png(argv[2], 128)
    for at in range(2, len(argv) - 1, 2):
        write_png(argv[at], int(argv[at + 1]))
    if svg_path is not None:
        write_svg(svg_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
