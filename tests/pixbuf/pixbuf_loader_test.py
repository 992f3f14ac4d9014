#!/usr/bin/python3
"""The gdk-pixbuf module in the build tree, through gdk-pixbuf's own clients.

Usage: pixbuf_loader_test.py MODULE ORVANE_CLI FIXTURE_WRITER QUERY_LOADERS WORK_DIR

Every picture a client gets is compared, pixel for pixel, with what
`orvane-cli export` writes for the same file (and, for a size asked through
the size callback, with `orvane-cli thumbnail`): through
GdkPixbuf.Pixbuf.new_from_file (the module's one-shot load),
new_from_file_at_size and GdkPixbuf.PixbufLoader fed 1, 7 and 4096 bytes at
a time (its incremental load), and gdk-pixbuf-thumbnailer. The files are the
loader's test set and files ImageMagick and psd-tools wrote. The module is
found through a loaders cache made for the build tree, with GDK_PIXBUF_MODULE_FILE.
"""

import glob
import os
import subprocess
import sys
import threading
import unittest

MODULE, CLI, FIXTURE_WRITER, QUERY_LOADERS, WORK = sys.argv[1:6]
del sys.argv[1:6]
FIXTURES = os.path.join(WORK, "fixtures")
CACHE = os.path.join(WORK, "loaders.cache")
CONVERT = "/usr/bin/convert"
ICC_PROFILE = os.path.join(WORK, "srgb.icc")
# Real files from other readers' test suites, read in place where they are.
PEER_FILES = os.environ.get("ORVANE_PEER_PSD_FILES", "")


def write_cache():
    """A loaders cache of this module and the system's own modules (for PNG)."""
    system_dir = os.path.join(os.path.dirname(QUERY_LOADERS), "2.10.0", "loaders")
    modules = [MODULE] + sorted(glob.glob(os.path.join(system_dir, "*.so")))
    cache = subprocess.run([QUERY_LOADERS] + modules, check=True, capture_output=True, text=True).stdout
    if '"psd"' not in cache:
        raise RuntimeError("gdk-pixbuf-query-loaders found no psd format in " + MODULE)
    with open(CACHE, "w") as out:
        out.write(cache)


def write_fixtures():
    os.makedirs(FIXTURES, exist_ok=True)
    subprocess.run([FIXTURE_WRITER, FIXTURES], check=True)
    # Files independent writers made: ImageMagick in every colour mode it
    # writes, raw and run-length, 8 and 16 bits; psd-tools for Lab.
    plasma = ["-size", "160x100", "-seed", "5", "plasma:"]
    imagemagick = {
        "im_rgb8_rle": plasma + ["-compress", "RLE"],
        "im_rgb8_raw": plasma + ["-compress", "None"],
        "im_rgb16_rle": plasma + ["-depth", "16", "-compress", "RLE"],
        "im_rgba8_rle": plasma + ["(", "-size", "160x100", "gradient:", ")", "-alpha", "off", "-compose",
                                  "CopyOpacity", "-composite", "-compress", "RLE"],
        "im_grey8_rle": plasma + ["-colorspace", "Gray", "-compress", "RLE"],
        "im_grey16_raw": plasma + ["-colorspace", "Gray", "-depth", "16", "-compress", "None"],
        "im_cmyk8_rle": plasma + ["-colorspace", "CMYK", "-compress", "RLE"],
        "im_cmyk16_raw": plasma + ["-colorspace", "CMYK", "-depth", "16", "-compress", "None"],
        "im_indexed8_rle": plasma + ["-colors", "64", "-type", "Palette", "-compress", "RLE"],
        "im_rgb8_rle_600x400": ["-size", "600x400", "-seed", "9", "plasma:", "-compress", "RLE"],
        # Odd sizes: rows reordered four pixels at a time and the rest one
        # by one, and a middle row that stays where it is.
        "im_rgb8_raw_257x131": ["-size", "257x131", "-seed", "3", "plasma:", "-compress", "None"],
        # An embedded ICC profile (resource 1039), one Pillow's littleCMS made.
        "im_rgb8_rle_icc": plasma + ["-profile", ICC_PROFILE, "-compress", "RLE"],
    }
    subprocess.run(["/usr/bin/python3", "-c",
                    "import sys\n"
                    "from PIL import ImageCms\n"
                    "profile = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB'))\n"
                    "open(sys.argv[1], 'wb').write(profile.tobytes())\n", ICC_PROFILE], check=True)
    for name, arguments in imagemagick.items():
        subprocess.run([CONVERT] + arguments + [os.path.join(FIXTURES, name + ".psd")], check=True)
    script = (
        "import sys\n"
        "from PIL import Image\n"
        "from psd_tools import PSDImage\n"
        "from psd_tools.constants import Compression\n"
        "w, h = 90, 60\n"
        "bands = [Image.linear_gradient('L').resize((w, h)), Image.radial_gradient('L').resize((w, h)),\n"
        "         Image.linear_gradient('L').rotate(90).resize((w, h))]\n"
        "image = Image.merge('LAB', bands)\n"
        "PSDImage.frompil(image, compression=Compression.RLE).save(sys.argv[1])\n")
    subprocess.run(["/usr/bin/python3", "-c", script, os.path.join(FIXTURES, "pt_lab8_rle.psd")], check=True)


os.makedirs(WORK, exist_ok=True)
write_cache()
os.environ["GDK_PIXBUF_MODULE_FILE"] = CACHE
import gi  # noqa: E402

gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gio", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

write_fixtures()

# What a client must be told for the files the loader refuses or cannot draw,
# and the status name its message carries (orvane-cli prints the same).
FAILURES = {
    "fails_zip": (GdkPixbuf.PixbufError.CORRUPT_IMAGE, "PSD_ERR_ZIP"),
    "fails_compression": (GdkPixbuf.PixbufError.CORRUPT_IMAGE, "PSD_ERR_COMPRESSION"),
    "undrawn_short_raw": (GdkPixbuf.PixbufError.CORRUPT_IMAGE, "no picture was drawn"),
    "undrawn_bitmap_mode": (GdkPixbuf.PixbufError.CORRUPT_IMAGE, "no picture was drawn"),
    # Its colour data runs past the end of the file, so nothing follows it.
    "bounded_colour_data_2gib": (GdkPixbuf.PixbufError.CORRUPT_IMAGE, "no picture was drawn"),
}
# Files fed a byte at a time or 7 at a time: the small ones (in Python, a
# write per byte of a megabyte file takes a while and proves nothing more).
SMALL_FILE = 64 << 10


def fixture_names():
    names = sorted(os.path.splitext(os.path.basename(p))[0] for p in glob.glob(os.path.join(FIXTURES, "*.psd")))
    return [n for n in names if not n.startswith("budget_")]


def path_of(name):
    return os.path.join(FIXTURES, name + ".psd")


def pixbuf_rows(pixbuf):
    """(width, height, rows from the top, bytes a pixel): RGB, or RGBA where it has alpha."""
    assert pixbuf.get_colorspace() == GdkPixbuf.Colorspace.RGB
    channels = 4 if pixbuf.get_has_alpha() else 3
    assert pixbuf.get_bits_per_sample() == 8 and pixbuf.get_n_channels() == channels
    width, height, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    pixels = pixbuf.get_pixels()
    return width, height, [bytes(pixels[y * stride:y * stride + width * channels]) for y in range(height)], channels


_exports = {}


def exported(name):
    """orvane-cli export of the file as 8-bit PNG (RGBA where the document has transparency; 8 bits,
    as a pixbuf holds them), read back by gdk-pixbuf's PNG loader: (width, height, rows, bytes a
    pixel), or None when it writes nothing."""
    if name not in _exports:
        out = os.path.join(WORK, name + ".export.png")
        if os.path.exists(out):
            os.remove(out)
        run = subprocess.run([CLI, "export", "--depth", "8", path_of(name), out], capture_output=True, text=True)
        _exports[name] = pixbuf_rows(GdkPixbuf.Pixbuf.new_from_file(out)) if run.returncode == 0 else None
    return _exports[name]


def export_of(path):
    """orvane-cli export of the file at `path` as PNG, written afresh; its path."""
    out = os.path.join(WORK, os.path.splitext(os.path.basename(path))[0] + ".export-of.png")
    subprocess.run([CLI, "export", path, out], check=True, capture_output=True)
    return out


def embedded_profile(path):
    """The data of the file's ICC profile block (image resource 1039), or None."""
    with open(path, "rb") as f:
        data = f.read()
    at = 26 + 4 + int.from_bytes(data[26:30], "big")
    end = at + 4 + int.from_bytes(data[at:at + 4], "big")
    at += 4
    while at + 12 <= end and data[at:at + 4] == b"8BIM":
        block = int.from_bytes(data[at + 4:at + 6], "big")
        name = (data[at + 6] + 2) & ~1
        size = int.from_bytes(data[at + 6 + name:at + 10 + name], "big")
        if block == 1039:
            return data[at + 10 + name:at + 10 + name + size]
        at += 10 + name + size + (size & 1)
    return None


def thumbnail(name, size):
    """orvane-cli thumbnail -s SIZE of the file, read back by gdk-pixbuf's PNG loader."""
    out = os.path.join(WORK, "%s.thumbnail%d.png" % (name, size))
    subprocess.run([CLI, "thumbnail", "-s", str(size), path_of(name), out], check=True)
    return pixbuf_rows(GdkPixbuf.Pixbuf.new_from_file(out))


def shrunk_bound(width, height):
    """A bound below the picture's larger side, so that the size callback shrinks it."""
    return max(1, max(width, height) // 2)


def feed(name, chunk, size=None):
    """The file through a GdkPixbufLoader, `chunk` bytes per write."""
    loader = GdkPixbuf.PixbufLoader()
    if size is not None:
        loader.set_size(*size)
    with open(path_of(name), "rb") as f:
        data = f.read()
    try:
        for at in range(0, len(data), chunk):
            loader.write(data[at:at + chunk])
    except GLib.Error:
        # The write's error is the one to report; closing only repeats it.
        try:
            loader.close()
        except GLib.Error:
            pass
        raise
    loader.close()
    return loader.get_pixbuf()


class PixbufModule(unittest.TestCase):
    def assertSamePicture(self, got, expected):
        self.assertEqual(got[:2], expected[:2], "size")
        self.assertEqual(got[3], expected[3], "bytes a pixel (alpha or not)")
        n = got[3]
        for y, (a, b) in enumerate(zip(got[2], expected[2])):
            if a != b:
                x = next(i for i in range(len(a)) if a[i] != b[i]) // n
                self.fail("row %d differs from pixel %d: %r against %r" % (y, x, a[n * x:n * x + n],
                                                                           b[n * x:n * x + n]))

    def assertLoadError(self, name, raised):
        code, text = FAILURES[name]
        self.assertEqual(raised.domain, GLib.quark_to_string(GdkPixbuf.PixbufError.quark()))
        self.assertEqual(raised.code, int(code), raised.message)
        self.assertIn(text, raised.message)

    def test_fixture_table_is_complete(self):
        names = fixture_names()
        for needed in ["set_grey8_raw_every_resource", "set_duotone8_raw", "set_indexed8_raw_table", "set_rgb16_raw",
                       "set_cmyk16_rle", "set_multichannel8_rle", "set_lab16_raw_alpha", "tiny_rgb8_1x1",
                       "bounded_zip_mask_above_layer", "bounded_empty_hue_layers_1000",
                       "im_cmyk8_rle", "pt_lab8_rle"] + list(FAILURES):
            self.assertIn(needed, names)
        for name in names:
            self.assertEqual(exported(name) is None, name in FAILURES, name)

    def test_new_from_file(self):
        for name in fixture_names():
            with self.subTest(name):
                if name in FAILURES:
                    with self.assertRaises(GLib.Error) as caught:
                        GdkPixbuf.Pixbuf.new_from_file(path_of(name))
                    self.assertLoadError(name, caught.exception)
                else:
                    self.assertSamePicture(pixbuf_rows(GdkPixbuf.Pixbuf.new_from_file(path_of(name))),
                                           exported(name))

    def test_new_from_file_at_size_is_the_thumbnail_scale(self):
        for name in fixture_names():
            if name in FAILURES:
                continue
            with self.subTest(name):
                width, height = exported(name)[:2]
                bound = shrunk_bound(width, height)
                got = pixbuf_rows(GdkPixbuf.Pixbuf.new_from_file_at_size(path_of(name), bound, bound))
                self.assertSamePicture(got, thumbnail(name, bound))

    def test_pixbuf_loader_in_pieces(self):
        for name in fixture_names():
            small = os.path.getsize(path_of(name)) <= SMALL_FILE
            for chunk in [1, 7, 4096] if small else [4096]:
                with self.subTest(name, chunk=chunk):
                    if name in FAILURES:
                        with self.assertRaises(GLib.Error) as caught:
                            feed(name, chunk)
                        self.assertLoadError(name, caught.exception)
                    else:
                        self.assertSamePicture(pixbuf_rows(feed(name, chunk)), exported(name))

    def test_pixbuf_loader_set_size_is_the_thumbnail_scale(self):
        for name in fixture_names():
            if name in FAILURES:
                continue
            with self.subTest(name):
                expected = thumbnail(name, shrunk_bound(*exported(name)[:2]))
                self.assertSamePicture(pixbuf_rows(feed(name, 4096, expected[:2])), expected)

    def test_pixbuf_loader_signals(self):
        # size-prepared comes with the picture's size as soon as the header
        # is in, long before the pixels, then area-prepared and area-updated.
        loader = GdkPixbuf.PixbufLoader.new_with_type("psd")
        events = []
        loader.connect("size-prepared", lambda _l, w, h: events.append(("size", w, h)))
        loader.connect("area-prepared", lambda _l: events.append(("prepared",)))
        loader.connect("area-updated", lambda _l, x, y, w, h: events.append(("updated", x, y, w, h)))
        with open(path_of("banded_rgb8_rle_1600x1200"), "rb") as f:
            loader.write(f.read(25))
            self.assertEqual(events, [])
            loader.write(f.read(1))
            self.assertEqual(events, [("size", 1600, 1200)])
            loader.write(f.read())
        loader.close()
        self.assertEqual(events, [("size", 1600, 1200), ("prepared",), ("updated", 0, 0, 1600, 1200)])
        self.assertEqual(loader.get_format().get_name(), "psd")

    def test_transparency_and_resolution_reach_the_pixbuf(self):
        # A document with transparency gives a pixbuf with alpha, as its PNG
        # export reads back; one without, a pixbuf without.
        for name, alpha in [("im_rgba8_rle", True), ("im_rgb8_rle", False)]:
            with self.subTest(name):
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(path_of(name))
                self.assertEqual(pixbuf.get_has_alpha(), alpha)
                self.assertSamePicture(pixbuf_rows(pixbuf), exported(name))
        # The resolution resource as the PNG loader gives the export's pHYs.
        name = "set_grey8_raw_every_resource"
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(path_of(name))
        exported(name)
        png = GdkPixbuf.Pixbuf.new_from_file(os.path.join(WORK, name + ".export.png"))
        self.assertIsNotNone(pixbuf.get_option("x-dpi"))
        self.assertEqual((pixbuf.get_option("x-dpi"), pixbuf.get_option("y-dpi")),
                         (png.get_option("x-dpi"), png.get_option("y-dpi")))

    def test_colour_profile_reaches_the_pixbuf_as_the_png_loader_gives_the_exports(self):
        # The profile in the "icc-profile" option (base64), through the
        # one-shot load, a GdkPixbufLoader and a stream, exactly as
        # gdk-pixbuf's PNG loader gives the export's iCCP: an RGB document's
        # own profile; a greyscale document's grey one (gdk-pixbuf's PNG
        # loader, too, gives a grey PNG as an RGB pixbuf with its grey
        # profile); none where the colours were converted (CMYK, indexed).
        with open(ICC_PROFILE, "rb") as f:
            cases = [(path_of("im_rgb8_rle_icc"), f.read()), (path_of("im_rgb8_rle"), None)]
        peers = [("adjustment-fillers", True), ("colormodes_4x4_16bit_rgb", True),
                 ("colormodes_4x4_8bit_grayscale", True), ("colormodes_4x4_8bit_cmyk", False),
                 ("colormodes_4x4_8bit_index_color", False)]
        for name, kept in peers:
            path = os.path.join(PEER_FILES, "psd-tools__tests_psd_files_%s.psd" % name)
            if os.path.exists(path):
                profile = embedded_profile(path)
                self.assertIsNotNone(profile, path)
                cases.append((path, profile if kept else None))
        for path, profile in cases:
            with self.subTest(os.path.basename(path)):
                expected = None if profile is None else GLib.base64_encode(profile)
                png = GdkPixbuf.Pixbuf.new_from_file(export_of(path))
                self.assertEqual(png.get_option("icc-profile"), expected, "the export's iCCP")
                with open(path, "rb") as f:
                    data = f.read()
                loader = GdkPixbuf.PixbufLoader()
                loader.write(data)
                loader.close()
                stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data))
                for how, pixbuf in [("one-shot", GdkPixbuf.Pixbuf.new_from_file(path)),
                                    ("loader", loader.get_pixbuf()),
                                    ("stream", GdkPixbuf.Pixbuf.new_from_stream(stream, None))]:
                    self.assertEqual(pixbuf.get_option("icc-profile"), expected, how)

    def test_a_layered_file_through_a_pipe_is_its_layers_picture(self):
        # gdk-pixbuf's stream API over a pipe, which cannot be read at
        # offsets, gives the picture the file's name gives: composed from the
        # layers where the file was saved without a composite.
        paths = [path_of("bounded_zip_mask_above_layer")]
        peer = os.path.join(PEER_FILES, "psd-tools__tests_psd_files_adjustment-fillers.psd")
        if os.path.exists(peer):
            paths.append(peer)
        for path in paths:
            with self.subTest(os.path.basename(path)):
                reader, writer = os.pipe()
                with open(path, "rb") as f:
                    data = f.read()
                feeder = threading.Thread(target=lambda: (os.write(writer, data), os.close(writer)))
                feeder.start()
                piped = GdkPixbuf.Pixbuf.new_from_stream(Gio.UnixInputStream.new(reader, True), None)
                feeder.join()
                named = pixbuf_rows(GdkPixbuf.Pixbuf.new_from_file(path))
                self.assertNotEqual(set(b"".join(named[2])), {255})
                self.assertSamePicture(pixbuf_rows(piped), named)

    def test_file_info_reads_only_the_header(self):
        info, width, height = GdkPixbuf.Pixbuf.get_file_info(path_of("im_rgb8_rle_600x400"))
        self.assertEqual((info.get_name(), width, height), ("psd", 600, 400))
        self.assertIn("image/vnd.adobe.photoshop", info.get_mime_types())
        self.assertFalse(info.is_writable())

    def test_not_a_photoshop_document_is_an_unknown_type(self):
        loader = GdkPixbuf.PixbufLoader.new_with_type("psd")
        with self.assertRaises(GLib.Error) as caught:
            loader.write(b"GIF89a" + bytes(100))
            loader.close()
        self.assertEqual(caught.exception.code, int(GdkPixbuf.PixbufError.UNKNOWN_TYPE))
        self.assertIn("PSD_ERR_HEADER", caught.exception.message)
        # Version 2 (a large document) is not a version-1 file either.
        version2 = os.path.join(WORK, "version2.psd")
        with open(path_of("set_rgb16_raw"), "rb") as f:
            data = bytearray(f.read())
        data[5] = 2
        with open(version2, "wb") as f:
            f.write(data)
        with self.assertRaises(GLib.Error) as caught:
            GdkPixbuf.Pixbuf.new_from_file(version2)
        self.assertEqual(caught.exception.code, int(GdkPixbuf.PixbufError.UNKNOWN_TYPE))

    def test_beyond_the_memory_budget_is_insufficient_memory(self):
        # A 2 MiB budget holds neither the 3 MiB image nor its gathered bytes.
        script = (
            "import sys, gi\n"
            "gi.require_version('GdkPixbuf', '2.0')\n"
            "from gi.repository import GdkPixbuf, GLib\n"
            "path = sys.argv[1]\n"
            "def one_shot():\n"
            "    GdkPixbuf.Pixbuf.new_from_file(path)\n"
            "def pieces():\n"
            "    loader = GdkPixbuf.PixbufLoader()\n"
            "    data = open(path, 'rb').read()\n"
            "    for at in range(0, len(data), 65536):\n"
            "        loader.write(data[at:at + 65536])\n"
            "    loader.close()\n"
            "for load in (one_shot, pieces):\n"
            "    try:\n"
            "        load()\n"
            "        print('loaded')\n"
            "    except GLib.Error as e:\n"
            "        print(e.code, e.message)\n")
        environment = dict(os.environ, ORVANE_MAX_MEMORY_MB="2")
        run = subprocess.run(["/usr/bin/python3", "-c", script, path_of("budget_rgb8_raw_1024x1024")],
                             env=environment, capture_output=True, text=True, check=True)
        one_shot, pieces = run.stdout.splitlines()
        memory = str(int(GdkPixbuf.PixbufError.INSUFFICIENT_MEMORY)) + " "
        self.assertTrue(one_shot.startswith(memory) and "PSD_ERR_IMAGE_DATA" in one_shot, one_shot)
        self.assertTrue(pieces.startswith(memory) and "memory budget" in pieces, pieces)
        # With the default budget the same file loads, as orvane-cli's export does.
        self.assertSamePicture(pixbuf_rows(GdkPixbuf.Pixbuf.new_from_file(path_of("budget_rgb8_raw_1024x1024"))),
                               exported("budget_rgb8_raw_1024x1024"))

    def test_files_that_once_stopped_their_host_end_with_their_picture(self):
        # The ZIP mask above its layer is drawn from the layers; the empty
        # hue layers are refused as too much work, leaving the white
        # composite; the 2 GiB colour data fails (the table above). The
        # test's timeout is what fails a load that does not end.
        width, height, rows = pixbuf_rows(GdkPixbuf.Pixbuf.new_from_file(path_of("bounded_zip_mask_above_layer")))[:3]
        self.assertEqual((width, height), (32, 48))
        self.assertNotEqual(set(b"".join(rows)), {255})
        width, height, rows = pixbuf_rows(GdkPixbuf.Pixbuf.new_from_file(path_of("bounded_empty_hue_layers_1000")))[:3]
        self.assertEqual((width, height), (1000, 1000))
        self.assertEqual(set(b"".join(rows)), {255})

    def test_gdk_pixbuf_thumbnailer(self):
        # It asks for the picture fitted to 256 x 256, smaller pictures
        # enlarged: the module shrinks by the area average, and enlarging is
        # GdkPixbufLoader's own (bilinear, from the whole picture).
        for name in ["im_rgb8_rle_600x400", "banded_rgb8_rle_1600x1200", "im_cmyk8_rle", "tiny_rgb8_1x1",
                     "bounded_zip_mask_above_layer", "bounded_empty_hue_layers_1000"]:
            with self.subTest(name):
                out = os.path.join(WORK, name + ".gdk-thumbnail.png")
                subprocess.run(["/usr/bin/gdk-pixbuf-thumbnailer", "-s", "256", path_of(name), out], check=True)
                got = pixbuf_rows(GdkPixbuf.Pixbuf.new_from_file(out))
                width, height = exported(name)[:2]
                if max(width, height) >= 256:
                    self.assertSamePicture(got, thumbnail(name, 256))
                else:
                    whole = GdkPixbuf.Pixbuf.new_from_file(path_of(name))
                    enlarged = whole.scale_simple(got[0], got[1], GdkPixbuf.InterpType.BILINEAR)
                    self.assertEqual(max(got[:2]), 256)
                    self.assertSamePicture(got, pixbuf_rows(enlarged))
        # A file it cannot draw: the thumbnailer fails, and writes nothing.
        out = os.path.join(WORK, "bounded_colour_data_2gib.gdk-thumbnail.png")
        if os.path.exists(out):
            os.remove(out)
        run = subprocess.run(["/usr/bin/gdk-pixbuf-thumbnailer", "-s", "256", path_of("bounded_colour_data_2gib"), out],
                             capture_output=True)
        self.assertNotEqual(run.returncode, 0)
        self.assertFalse(os.path.exists(out))

    def test_loads_on_several_threads_at_once(self):
        names = [n for n in fixture_names() if n not in FAILURES]
        expected = {name: exported(name) for name in names}
        mismatches = []

        def load_all(offset):
            for i in range(len(names)):
                name = names[(i + offset) % len(names)]
                if i % 2:
                    got = pixbuf_rows(GdkPixbuf.Pixbuf.new_from_file(path_of(name)))
                else:
                    got = pixbuf_rows(feed(name, 4096))
                if got != expected[name]:
                    mismatches.append(name)

        threads = [threading.Thread(target=load_all, args=(k * 3,)) for k in range(6)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(mismatches, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
