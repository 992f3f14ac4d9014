#!/usr/bin/python3
"""Whether a screenshot shows each of the given colours over a fair part of it.

    colours_in_picture.py SCREENSHOT.png RRGGBB...

Exit status 0 when at least 2% of the screenshot's pixels are within 8 of
each colour in every channel, 1 otherwise (with the shares found on stderr).
The screenshot is read by gdk-pixbuf's own PNG loader.
"""

import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

SHARE = 0.02
TOLERANCE = 8


def main(path, colours):
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    width, height, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    step = pixbuf.get_n_channels()
    pixels = pixbuf.get_pixels()
    wanted = [tuple(int(c[i:i + 2], 16) for i in (0, 2, 4)) for c in colours]
    counts = [0] * len(wanted)
    for y in range(height):
        row = pixels[y * stride:y * stride + width * step]
        for x in range(0, width * step, step):
            pixel = row[x:x + 3]
            for k, colour in enumerate(wanted):
                if all(abs(pixel[i] - colour[i]) <= TOLERANCE for i in range(3)):
                    counts[k] += 1
    shares = [count / (width * height) for count in counts]
    if all(share >= SHARE for share in shares):
        return 0
    sys.stderr.write("shares of %s: %s\n" % (colours, ", ".join("%.4f" % s for s in shares)))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
