#!/usr/bin/python3
"""Whether the scalable icon shows what the PNG icons show: gdk-pixbuf (the
SVG loader that GTK's icon themes draw scalable icons with) renders the SVG
at each PNG's size, and the two pictures must agree but for the smoothing of
edges.

    scalable_icon_matches.py ICON.svg SIZE:ICON.png...

Exit status 0 when, at every size, no more than FAR_SHARE of the pixels
differ by more than TOLERANCE in any channel (alpha included, colours
weighted by it); 1 otherwise. The figures of each size go to stderr.
"""

import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

# The PNGs take each pixel's coverage of an edge from 4 x 4 samples, within
# 1/8 of the exact coverage that the SVG renderer finds: up to 32 apart.
TOLERANCE = 40
# A shape left out or misplaced changes more: the sun alone is 1.3%.
FAR_SHARE = 0.005


def rgba(pixbuf):
    """Rows of premultiplied (r, g, b, a) tuples, so that the colour of a
    transparent pixel does not count."""
    if not pixbuf.get_has_alpha():
        pixbuf = pixbuf.add_alpha(False, 0, 0, 0)
    width, height, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    pixels = pixbuf.get_pixels()
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            r, g, b, a = pixels[y * stride + 4 * x:y * stride + 4 * x + 4]
            row.append((r * a // 255, g * a // 255, b * a // 255, a))
        rows.append(row)
    return width, height, rows


def compare(svg_path, size, png_path):
    png_width, png_height, png = rgba(GdkPixbuf.Pixbuf.new_from_file(png_path))
    if (png_width, png_height) != (size, size):
        sys.stderr.write("%s is %d x %d, not %d x %d\n" % (png_path, png_width, png_height, size, size))
        return False
    svg_width, svg_height, svg = rgba(GdkPixbuf.Pixbuf.new_from_file_at_size(svg_path, size, size))
    if (svg_width, svg_height) != (size, size):
        sys.stderr.write("%s rendered at %d x %d, not %d x %d\n" % (svg_path, svg_width, svg_height, size, size))
        return False
    far = sum(1 for svg_row, png_row in zip(svg, png) for svg_pixel, png_pixel in zip(svg_row, png_row)
              if max(abs(s - p) for s, p in zip(svg_pixel, png_pixel)) > TOLERANCE)
    share = far / (size * size)
    sys.stderr.write("%d x %d: %.2f%% of the pixels differ by more than %d\n" % (size, size, 100 * share, TOLERANCE))
    return share <= FAR_SHARE


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    matches = True
    for argument in argv[2:]:
        size, _, png_path = argument.partition(":")
        matches = compare(argv[1], int(size), png_path) and matches
    return 0 if matches else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
