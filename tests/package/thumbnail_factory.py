#!/usr/bin/python3
"""GNOME's thumbnail factory (GnomeDesktop.DesktopThumbnailFactory, the one
GNOME Files uses) makes the normal-size thumbnail of a Photoshop document; it
runs the thumbnailer named by the installed thumbnailer entry, inside its
bubblewrap sandbox. The thumbnail must be, pixel for pixel, the one
`orvane-cli thumbnail -s 128` wrote.

    thumbnail_factory.py FILE.psd EXPECTED.png
"""

import os
import sys

import gi

gi.require_version("GnomeDesktop", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GnomeDesktop  # noqa: E402

MIME = "image/vnd.adobe.photoshop"


def rows(pixbuf):
    width, height, stride, step = (pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride(),
                                   pixbuf.get_n_channels())
    pixels = pixbuf.get_pixels()
    return width, height, [bytes(pixels[y * stride + x * step + c] for x in range(width) for c in range(3))
                           for y in range(height)]


def main(path, expected_path):
    factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
    uri = Gio.File.new_for_path(path).get_uri()
    mtime = int(os.stat(path).st_mtime)
    if not factory.can_thumbnail(uri, MIME, mtime):
        sys.stderr.write("the factory knows no thumbnailer for %s\n" % MIME)
        return 1
    thumbnail = factory.generate_thumbnail(uri, MIME, None)
    if thumbnail is None:
        sys.stderr.write("the factory made no thumbnail\n")
        return 1
    got, expected = rows(thumbnail), rows(GdkPixbuf.Pixbuf.new_from_file(expected_path))
    if got != expected:
        sys.stderr.write("the factory's thumbnail (%d x %d) is not orvane-cli's (%d x %d)\n"
                         % (got[0], got[1], expected[0], expected[1]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
