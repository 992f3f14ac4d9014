#!/usr/bin/python3
"""A document's transparency through orvane-cli export, against ground truth.

Usage: transparency_test.py ORVANE_CLI WORK_DIR [PEER_FILES_DIR]

The source pictures are written here (semi-transparent gradients in grey,
RGB and CMYK, a drawn disc), saved as PSD by ImageMagick, GIMP (batch) and
psd-tools, at 8 and 16 bits, and exported to PNG: the PNG must give the
source back wherever its alpha is above 0. Files with a saved selection and
no transparency stay opaque, and the peers' transparent files are read in
place where the folder is there.
"""

import glob
import json
import os
import shutil
import subprocess
import sys
import unittest

import numpy as np
from PIL import Image

CLI, WORK = sys.argv[1:3]
PEERS = sys.argv[3] if len(sys.argv) > 3 else ""
del sys.argv[1:4 if len(sys.argv) > 3 else 3]
CONVERT = shutil.which("convert", path="/usr/bin")
GIMP = next((shutil.which(n, path="/usr/bin") for n in ("gimp-console-2.10", "gimp-console", "gimp")
             if shutil.which(n, path="/usr/bin")), None)
W, H = 64, 48
A98 = "/usr/share/color/icc/ghostscript/a98.icc"


def path(name):
    return os.path.join(WORK, name)


def source_rgba():
    """Colours that differ across the picture under alpha from 0 to 255."""
    y, x = np.mgrid[0:H, 0:W]
    rgba = np.zeros((H, W, 4), np.uint8)
    rgba[..., 0] = (x * 4) % 256
    rgba[..., 1] = 128
    rgba[..., 2] = (y * 5) % 256
    rgba[..., 3] = (x * 255 // (W - 1)).astype(np.uint8)
    return rgba


def source_grey():
    rgba = source_rgba()
    return np.stack([rgba[..., 0], rgba[..., 3]], -1)


def run(command):
    subprocess.run(command, check=True, capture_output=True)


def export(psd):
    """orvane-cli export's PNG of the file, as RGBA."""
    out = psd + ".png"
    run([CLI, "export", psd, out])
    with Image.open(out) as png:
        return png.mode, np.asarray(png.convert("RGBA")).astype(int)


def colour_kind(png):
    """The PNG's colour type as Pillow names its modes, from its header
    (Pillow opens 16-bit grey and alpha as RGBA)."""
    with open(png, "rb") as file:
        colour_type = file.read(26)[25]
    return {0: "L", 2: "RGB", 4: "LA", 6: "RGBA"}[colour_type]


def write_sources():
    os.makedirs(WORK, exist_ok=True)
    Image.fromarray(source_rgba(), "RGBA").save(path("rgba.png"))
    Image.fromarray(source_grey(), "LA").save(path("la.png"))
    if CONVERT:
        for depth in (8, 16):
            run([CONVERT, path("rgba.png"), "-depth", str(depth), path(f"im_rgba{depth}.psd")])
            run([CONVERT, path("la.png"), "-depth", str(depth), path(f"im_la{depth}.psd")])
            run([CONVERT, path("rgba.png"), "-colorspace", "CMYK", "-depth", str(depth), path(f"im_cmyka{depth}.psd")])
            run([CONVERT, path("rgba.png"), "-alpha", "off", "-colorspace", "CMYK", "-depth", str(depth),
                 path(f"im_cmyk{depth}.psd")])
        if os.path.exists(A98):
            run([CONVERT, path("rgba.png"), "-profile", A98, path("im_a98.psd")])
            run([CONVERT, path("rgba.png"), "-profile", A98, "-colorspace", "CMYK", path("im_cmyk_a98.psd")])
        disc = ["-size", "200x200", "xc:none", "-fill", "red", "-draw", "circle 100,100 100,50"]
        run([CONVERT] + disc + [path("im_disc.psd")])
        run([CONVERT] + disc + ["-depth", "8", path("disc.png")])
    if GIMP:
        def save(source, out):
            return (f'(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE "{source}" "{source}"))) '
                    f'(d (car (gimp-image-get-active-drawable img)))) '
                    f'(file-psd-save RUN-NONINTERACTIVE img d "{out}" "{out}" 1 0))')
        # An opaque picture with a saved selection beside it.
        selection = (f'(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE "{path("rgba.png")}" "x"))) '
                     f'(d (car (gimp-image-get-active-drawable img))) '
                     f'(c (car (gimp-channel-new img {W} {H} "saved" 50 (list 255 0 0))))) '
                     f'(gimp-image-flatten img) (gimp-image-insert-channel img c 0 0) '
                     f'(gimp-image-select-ellipse img CHANNEL-OP-REPLACE 10 10 30 20) '
                     f'(gimp-selection-save img) '
                     f'(file-psd-save RUN-NONINTERACTIVE img (car (gimp-image-get-active-drawable img)) '
                     f'"{path("gimp_selection.psd")}" "x" 1 0))')
        batch = [save(path("rgba.png"), path("gimp_rgba.psd")), save(path("la.png"), path("gimp_la.psd")),
                 selection]
        command = [GIMP, "-i", "-d", "-f"]
        for script in batch:
            command += ["-b", script]
        run(command + ["-b", "(gimp-quit 0)"])
    from psd_tools import PSDImage
    PSDImage.frompil(Image.fromarray(source_rgba(), "RGBA")).save(path("pt_rgba.psd"))
    PSDImage.frompil(Image.fromarray(source_grey(), "LA")).save(path("pt_la.psd"))


def colour_tolerance(alpha, matted):
    """What the file can hold: 1 level, and where the colours were stored
    matted at 8 bits, the one level of the stored colour spread over alpha."""
    if not matted:
        return np.ones_like(alpha)
    return np.maximum(1, np.ceil(255.0 / np.maximum(alpha, 1))).astype(int)


class GroundTruth(unittest.TestCase):
    def assertGivesBack(self, name, truth, matted=False, colour=True):
        psd = path(name)
        if not os.path.exists(psd):
            self.skipTest(name + " was not written (writer missing)")
        mode, got = export(psd)
        self.assertIn(mode, ("RGBA", "LA"), name)
        alpha = truth[..., 3]
        seen = alpha > 0
        self.assertLessEqual(np.abs(got[..., 3] - alpha).max(), 1, name + ": alpha")
        if colour:
            difference = np.abs(got[..., :3] - truth[..., :3]).max(axis=2)
            allowed = colour_tolerance(alpha, matted)
            bad = seen & (difference > allowed)
            self.assertFalse(bad.any(), f"{name}: {bad.sum()} colours off, first at "
                             f"{np.argwhere(bad)[:1].tolist()}: {got[bad][:1].tolist()} for {truth[bad][:1].tolist()}")
        return got

    def test_rgb_transparency_comes_back(self):
        truth = source_rgba().astype(int)
        for name, matted in (("im_rgba8.psd", False), ("im_rgba16.psd", False), ("gimp_rgba.psd", True),
                             ("pt_rgba.psd", False)):
            with self.subTest(name):
                self.assertGivesBack(name, truth, matted)

    def test_grey_transparency_comes_back(self):
        grey = source_grey().astype(int)
        truth = np.stack([grey[..., 0]] * 3 + [grey[..., 1]], -1)
        for name, matted in (("im_la8.psd", False), ("im_la16.psd", False), ("gimp_la.psd", True),
                             ("pt_la.psd", False)):
            with self.subTest(name):
                self.assertGivesBack(name, truth, matted)

    def test_cmyk_transparency_keeps_the_colours_of_the_opaque_file(self):
        # The colours are converted from CMYK: the same file without its
        # transparency is their truth.
        for depth in (8, 16):
            with self.subTest(depth=depth):
                if not os.path.exists(path(f"im_cmyk{depth}.psd")):
                    self.skipTest("ImageMagick is not installed")
                mode, opaque = export(path(f"im_cmyk{depth}.psd"))
                self.assertEqual(mode, "RGB")
                truth = opaque.copy()
                truth[..., 3] = source_rgba()[..., 3]
                self.assertGivesBack(f"im_cmyka{depth}.psd", truth)

    def test_imagemagicks_disc_is_transparent_around_it(self):
        if not CONVERT:
            self.skipTest("ImageMagick is not installed")
        with Image.open(path("disc.png")) as png:
            truth = np.asarray(png.convert("RGBA")).astype(int)
        got = self.assertGivesBack("im_disc.psd", truth)
        self.assertEqual(got[0, 0].tolist(), [0, 0, 0, 0])
        self.assertEqual(got[100, 100].tolist(), [255, 0, 0, 255])

    def test_a_saved_selection_never_becomes_transparency(self):
        if not os.path.exists(path("gimp_selection.psd")):
            self.skipTest("GIMP is not installed")
        mode, got = export(path("gimp_selection.psd"))
        self.assertEqual(mode, "RGB")
        self.assertTrue((got[..., 3] == 255).all())


class Reports(unittest.TestCase):
    def test_info_says_which_channel_and_whether_matted(self):
        cases = {
            "im_rgba8.psd": {"channel": 3, "sign": "negative_layer_count", "matted": False, "any_transparent": True},
            "gimp_rgba.psd": {"channel": 3, "sign": "negative_layer_count", "matted": True, "any_transparent": True},
            "pt_la.psd": {"channel": 1, "sign": "unmarked_extra_channel", "matted": False, "any_transparent": True},
            "gimp_selection.psd": None,
        }
        for name, expected in cases.items():
            with self.subTest(name):
                if not os.path.exists(path(name)):
                    continue
                out = subprocess.run([CLI, "info", "--json", path(name)], check=True, capture_output=True,
                                     text=True).stdout
                self.assertEqual(json.loads(out)["transparency"], expected)
                text = subprocess.run([CLI, "info", path(name)], check=True, capture_output=True, text=True).stdout
                self.assertIn("Transparency = none\n" if expected is None else "Transparency = channel ", text)


class ColourProfile(unittest.TestCase):
    def test_the_profile_travels_where_the_colours_are_in_its_space(self):
        if not os.path.exists(path("im_a98.psd")):
            self.skipTest("ImageMagick or the Adobe RGB profile is not installed")
        from psd_tools import PSDImage
        stored = PSDImage.open(path("im_a98.psd")).image_resources.get_data(1039)
        self.assertGreater(len(stored), 128)
        export(path("im_a98.psd"))
        with Image.open(path("im_a98.psd.png")) as png:
            self.assertEqual(png.info.get("icc_profile"), stored)
        # CMYK colours are converted on the way: no profile is true of them.
        if os.path.exists(path("im_cmyk_a98.psd")):
            export(path("im_cmyk_a98.psd"))
            with Image.open(path("im_cmyk_a98.psd.png")) as png:
                self.assertIsNone(png.info.get("icc_profile"))


class Thumbnails(unittest.TestCase):
    def test_thumbnails_keep_the_transparency(self):
        if not CONVERT:
            self.skipTest("ImageMagick is not installed")
        out = path("disc.thumbnail.png")
        run([CLI, "thumbnail", "-s", "50", path("im_disc.psd"), out])
        with Image.open(out) as png:
            self.assertEqual((png.mode, png.size), ("RGBA", (50, 50)))
            got = np.asarray(png).astype(int)
        self.assertEqual(got[0, 0].tolist(), [0, 0, 0, 0])
        self.assertEqual(got[25, 25].tolist(), [255, 0, 0, 255])
        # A half-covered edge pixel keeps the disc's colour, not a darker one.
        edge = got[(got[..., 3] > 40) & (got[..., 3] < 215)]
        self.assertGreater(len(edge), 0)
        self.assertTrue((np.abs(edge[:, :3] - [255, 0, 0]) <= 2).all(), edge[:3].tolist())


class PeerFiles(unittest.TestCase):
    """The peers' files with an extra channel: which are transparent, and
    which keep a saved selection or a spot colour beside an opaque picture."""

    # (file, PNG mode): transparency by a negative layer count, an alpha
    # identifier of 0 or no sign at all; saved selections and spot channels.
    EXPECTED = {
        "ag-psd__test_write_circle_expected.psd": "RGBA",
        "pillow__Tests_images_rgba.psd": "RGBA",
        "oov-psd__testdata_benchmark.psd": "RGBA",
        "psd-tools__tests_psd_files_third-party-psds_cactus_top.psd": "RGBA",
        "chinedufn-psd__tests_fixtures_two-channel-8x8.psd": "LA",
        "oov-psd__testdata_rgb8bit+1ch.psd": "RGB",
        "psd-tools__tests_psd_files_colormodes_4x4_8bit_rgba.psd": "RGB",
        "ag-psd__test_read_section_src.psd": "RGB",
        "oov-psd__testdata_cmyk-spot.psd": "RGB",
        "psd-tools__tests_psd_files_cmyk-alpha-spot.psd": "RGB",
    }

    def test_the_peers_transparent_files(self):
        files = PEERS
        if not PEERS or not os.path.isdir(files):
            self.skipTest("the peer files are not here")
        for name, expected in self.EXPECTED.items():
            with self.subTest(name):
                psd = os.path.join(files, name)
                if not os.path.exists(psd):
                    continue
                out = path(name + ".png")
                run([CLI, "export", psd, out])
                self.assertEqual(colour_kind(out), expected, name)


if __name__ == "__main__":
    write_sources()
    unittest.main(verbosity=2)
