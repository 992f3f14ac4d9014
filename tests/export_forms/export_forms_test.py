#!/usr/bin/python3
"""The form of orvane-cli export's PNG (grey or RGB, alpha, 8 or 16 bits, the
colour profile) for files ImageMagick wrote from known samples, and for the
peers' grey and 16-bit files, against ImageMagick reading the same PSD.

Usage: export_forms_test.py ORVANE_CLI WORK_DIR [PEER_FILES_DIR]

Each case's source samples are made here and handed to ImageMagick as raw
bytes, which it saves as PSD; orvane-cli exports the PSD, and the PNG's
header must say the case's depth and colour type, and its samples (read back
by ImageMagick) must be the source's exactly, alpha and all. The PNG files
are read here with zlib alone, so that no reader's conversions come between.
"""

import os
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

import numpy as np

CLI, WORK = sys.argv[1:3]
PEERS = sys.argv[3] if len(sys.argv) > 3 else ""
del sys.argv[1:4 if len(sys.argv) > 3 else 3]
CONVERT = shutil.which("convert", path="/usr/bin")
W, H = 67, 41
GREY_PROFILE = "/usr/share/color/icc/ghostscript/sgray.icc"
RGB_PROFILE = "/usr/share/color/icc/ghostscript/a98.icc"


def path(name):
    return os.path.join(WORK, name)


def run(command):
    return subprocess.run(command, check=True, capture_output=True).stdout


def source(channels, depth):
    """Samples that differ in both bytes across the picture, alpha from 0 up."""
    top = 65535 if depth == 16 else 255
    y, x = np.mgrid[0:H, 0:W]
    planes = [(x * 977 + y * 131) % (top + 1), (y * 1601 + x * 7) % (top + 1), (x * y * 313) % (top + 1)]
    colour = planes[:1] if channels in (1, 2) else planes
    if channels in (2, 4):
        colour.append(x * top // (W - 1))
    return np.stack(colour, -1).astype(np.uint16 if depth == 16 else np.uint8)


def write_psd(name, samples, depth, options=()):
    """ImageMagick's PSD of the samples (grey, grey and alpha, RGB or RGBA)."""
    channels = samples.shape[-1]
    kind = {1: "gray", 2: "rgba", 3: "rgb", 4: "rgba"}[channels]
    data = samples
    if channels == 2:  # ImageMagick 6 takes grey and alpha as RGBA
        data = np.stack([samples[..., 0]] * 3 + [samples[..., 1]], -1)
    raw = path(name + ".raw")
    data.astype(">u2" if depth == 16 else np.uint8).tofile(raw)
    grey = ["-colorspace", "Gray"] if channels == 2 else []
    run([CONVERT, "-size", f"{W}x{H}", "-depth", str(depth), "-endian", "MSB", f"{kind}:{raw}", *grey,
         "-depth", str(depth), path(name)])
    # A profile is given to the document once it is one: ImageMagick 6
    # writes a grey picture read from raw samples with a profile as three
    # channels and cuts their data short.
    if options:
        run([CONVERT, path(name), *options, path(name)])


def read_png(png):
    """The PNG's header fields, its samples (rows x columns x channels) and
    its iCCP profile, read with zlib alone."""
    with open(png, "rb") as file:
        data = file.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks, idat = 8, {}, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IDAT":
            idat += body
        else:
            chunks[kind] = body
        at += 12 + length
    width, height, depth, colour_type = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour_type]
    size = depth // 8 * channels
    rows = zlib.decompress(idat)
    stride = 1 + width * size
    out = np.zeros((height, width * size), np.int32)
    above = np.zeros(width * size, np.int32)
    for y in range(height):
        kind, line = rows[y * stride], np.frombuffer(rows[y * stride + 1:(y + 1) * stride], np.uint8).astype(np.int32)
        row = np.zeros_like(line)
        for i in range(len(line)):
            a = row[i - size] if i >= size else 0
            b, c = above[i], (above[i - size] if i >= size else 0)
            if kind == 0:
                p = 0
            elif kind == 1:
                p = a
            elif kind == 2:
                p = b
            elif kind == 3:
                p = (a + b) // 2
            else:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            row[i] = (line[i] + p) & 0xFF
        out[y], above = row, row
    samples = out.astype(np.uint8).reshape(height, width, channels, depth // 8)
    if depth == 16:
        samples = samples[..., 0].astype(np.int64) * 256 + samples[..., 1]
    else:
        samples = samples[..., 0].astype(np.int64)
    profile = None
    if b"iCCP" in chunks:
        body = chunks[b"iCCP"]
        profile = zlib.decompress(body[body.index(b"\0") + 2:])
    return (depth, colour_type), samples, profile


def imagemagick_reads(psd_or_png, depth):
    """The file's picture as ImageMagick reads it, as RGB samples."""
    raw = run([CONVERT, psd_or_png + ("[0]" if psd_or_png.endswith(".psd") else ""), "-depth", str(depth),
               "-endian", "MSB", "rgb:-"])
    return np.frombuffer(raw, ">u2" if depth == 16 else np.uint8).astype(np.int64).reshape(-1, 3)


def as_rgb(samples):
    """Grey samples as ImageMagick gives them in RGB, the alpha left out."""
    colour = samples[..., :1] if samples.shape[-1] in (1, 2) else samples[..., :3]
    return np.broadcast_to(colour, colour.shape[:-1] + (3,)).reshape(-1, 3)


def export(psd, *options):
    png = psd + "".join(options) + ".png"
    run([CLI, "export", *options, psd, png])
    return read_png(png)


# (name, channels, depth, ImageMagick options, PNG depth and colour type,
# the profile that must travel or None)
CASES = [
    ("grey8", 1, 8, (), (8, 0), None),
    ("grey8_alpha", 2, 8, (), (8, 4), None),
    ("grey8_profile", 1, 8, ("-profile", GREY_PROFILE), (8, 0), GREY_PROFILE),
    ("rgb8", 3, 8, (), (8, 2), None),
    ("rgb8_alpha", 4, 8, (), (8, 6), None),
    ("grey16", 1, 16, (), (16, 0), None),
    ("grey16_alpha", 2, 16, (), (16, 4), None),
    ("grey16_profile", 1, 16, ("-profile", GREY_PROFILE), (16, 0), GREY_PROFILE),
    ("rgb16", 3, 16, (), (16, 2), None),
    ("rgb16_alpha", 4, 16, (), (16, 6), None),
    ("rgb16_profile", 3, 16, ("-profile", RGB_PROFILE), (16, 2), RGB_PROFILE),
]


@unittest.skipUnless(CONVERT, "ImageMagick is not installed")
class KnownSamples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        for name, channels, depth, options, _, _ in CASES:
            write_psd(name + ".psd", source(channels, depth), depth, options)

    def test_each_form_gives_its_samples_back(self):
        for name, channels, depth, options, form, profile in CASES:
            with self.subTest(name):
                psd = path(name + ".psd")
                got_form, samples, got_profile = export(psd)
                self.assertEqual(got_form, form)
                truth = source(channels, depth).astype(np.int64)
                self.assertEqual(samples.shape, truth.shape)
                mismatched = (samples != truth).any(axis=-1)
                self.assertFalse(mismatched.any(), f"{mismatched.sum()} pixels differ, first at "
                                 f"{np.argwhere(mismatched)[:1].tolist()}")
                if profile is None:
                    self.assertIsNone(got_profile)
                else:
                    with open(profile, "rb") as file:
                        self.assertEqual(got_profile, file.read())
                # ImageMagick reads the same picture from the document and
                # from the PNG, where the document is opaque (it takes a white
                # matte out of every transparent composite).
                if channels in (1, 3):
                    self.assertTrue((imagemagick_reads(psd + ".png", depth) ==
                                     imagemagick_reads(psd, depth)).all())


    def test_depth_8_gives_the_8_bit_picture_and_16_widens_it(self):
        for name, channels, depth, _, form, _ in CASES:
            with self.subTest(name):
                psd = path(name + ".psd")
                truth = source(channels, depth).astype(np.int64)
                eight = truth >> 8 if depth == 16 else truth
                got_form, samples, _ = export(psd, "--depth", "8")
                self.assertEqual(got_form, (8, form[1]))
                if channels in (1, 3):
                    # The 8-bit picture is the one drawn for the viewer: the
                    # high byte of each 16-bit sample, and the BMP's pixels.
                    self.assertTrue((samples == eight).all())
                    bmp = psd + ".bmp"
                    run([CLI, "export", psd, bmp])
                    self.assertTrue((imagemagick_reads(bmp, 8) == as_rgb(samples)).all())
                else:
                    # The transparency is rounded to 8 bits, not cut.
                    alpha = truth[..., -1]
                    self.assertTrue((samples[..., -1] == ((alpha * 255 + 32767) // 65535 if depth == 16 else alpha)).all())
                if depth == 8:
                    got_form, samples, _ = export(psd, "--depth", "16")
                    self.assertEqual(got_form, (16, form[1]))
                    self.assertTrue((samples == truth * 257).all())


    def test_a_background_lays_the_samples_over_it_at_their_depth(self):
        # (case, --background, its red, green and blue, the PNG's form)
        for name, background, rgb, form in (("rgb16_alpha", "red", (255, 0, 0), (16, 2)),
                                            ("grey16_alpha", "grey", (128, 128, 128), (16, 0)),
                                            ("grey16_alpha", "#204060", (0x20, 0x40, 0x60), (16, 2)),
                                            ("grey8_alpha", "#204060", (0x20, 0x40, 0x60), (8, 2))):
            with self.subTest(name, background=background):
                channels, depth = next((c, d) for n, c, d, _, _, _ in CASES if n == name)
                truth = source(channels, depth).astype(np.int64)
                top = 65535 if depth == 16 else 255
                colour, alpha = as_rgb(truth).reshape(H, W, 3), truth[..., -1:]
                behind = np.array(rgb, np.int64) * (257 if depth == 16 else 1)
                over = (colour * alpha + behind * (top - alpha) + top // 2) // top
                got_form, samples, _ = export(path(name + ".psd"), "--background", background)
                self.assertEqual(got_form, form)
                self.assertTrue((as_rgb(samples).reshape(H, W, 3) == over).all())


    def test_depths_that_cannot_be_written_are_usage_errors(self):
        psd = path("rgb16.psd")
        for command in (["export", "--depth", "12", psd, path("x.png")],
                        ["export", "--depth", "16", psd, path("x.bmp")],
                        ["export", "--depth", "16", "--format", "bmp", "-o", WORK, psd],
                        ["thumbnail", "--depth", "16", psd, path("x.png")]):
            with self.subTest(" ".join(command[:3])):
                done = subprocess.run([CLI, *command], capture_output=True, text=True)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertFalse(any(os.path.exists(path(n)) for n in ("x.png", "x.bmp", "rgb16.bmp")))
        # 8 bits go with BMP, which is 24-bit anyway.
        run([CLI, "export", "--depth", "8", psd, path("eight.bmp")])
        self.assertTrue(os.path.exists(path("eight.bmp")))


class PeerFiles(unittest.TestCase):
    """The peers' grey and 16-bit files (Photoshop's): the PNG's form, the
    document's colour profile (of the PNG's kind) as its iCCP, and where the
    document is opaque, its pixels as ImageMagick reads the document."""

    CASES = {
        "oov-psd__testdata_grayscale8bit.psd": (8, 0),
        "twelvemonkeys__imageio_imageio-psd_src_test_resources_psd_test_gray.psd": (8, 0),
        "psd-tools__tests_psd_files_colormodes_4x4_8bit_grayscale.psd": (8, 0),
        "photoshopapi__PhotoshopTest_documents_Grayscale_Grayscale_8.psd": (8, 0),
        "ag-psd__test_read_grayscale-alpha_src.psd": (8, 4),
        "psd-tools__tests_psd_files_colormodes_4x4_8bit_duotone.psd": (8, 0),
        "oov-psd__testdata_grayscale16bit.psd": (16, 0),
        "oov-psd__testdata_grayscale16bit_grad.psd": (16, 0),
        "twelvemonkeys__imageio_imageio-psd_src_test_resources_psd_test_gray16.psd": (16, 0),
        "psd-tools__tests_psd_files_colormodes_4x4_16bit_grayscale.psd": (16, 0),
        "chinedufn-psd__tests_fixtures_one-channel-1x1.psd": (16, 0),
        "chinedufn-psd__tests_fixtures_two-channel-8x8.psd": (16, 4),
        "oov-psd__testdata_rgb16bit.psd": (16, 2),
        "psd-tools__tests_psd_files_colormodes_4x4_16bit_rgb.psd": (16, 2),
        "oiio-images__psd_rgb_16.psd": (16, 2),
        "photoshopapi__PhotoshopTest_documents_SingleLayer_SingleLayer_16bit.psd": (16, 2),
    }

    def test_the_peers_files(self):
        if not PEERS or not os.path.isdir(PEERS):
            self.skipTest("the peer files are not here")
        from psd_tools import PSDImage
        for name, form in self.CASES.items():
            with self.subTest(name):
                psd = os.path.join(PEERS, name)
                if not os.path.exists(psd):
                    continue
                png = path(name + ".png")
                run([CLI, "export", psd, png])
                got_form, samples, profile = read_png(png)
                self.assertEqual(got_form, form)
                # A duotone's picture is the grey of its first channel, not
                # its inks' colours: no profile is true of it.
                stored = None if "duotone" in name else PSDImage.open(psd).image_resources.get_data(1039)
                self.assertEqual(profile, stored)
                if CONVERT and form[1] == 0 and "duotone" not in name:
                    self.assertTrue((as_rgb(samples) == imagemagick_reads(psd, form[0])).all())


if __name__ == "__main__":
    unittest.main(verbosity=2)
