#!/usr/bin/python3
"""Has the PSD writers that real programs use write the benchmark pictures,
beside the generator's own files (bench/generate_inputs.cpp): ImageMagick,
GIMP in batch mode, psd-tools and GraphicsMagick, each into a folder of its
own under OUT_DIR, each file under the name of the generator's file that
holds the same picture, so that bench/side_by_side.py,
bench/thumbnail_side_by_side.py and bench/windows_side_by_side.py run on
each folder as on the generator's. What a writer cannot write is left out
and said; a writer that is not installed is skipped. Files already written
are kept, so a second run only writes what is missing.

The pictures: the 8192 x 6144 RGB picture (run-length and raw), the 4096 x
4096 CMYK and Lab pictures (run-length), the 4096 x 4096 16-bit grey picture
(raw), and the 2048 x 1536 RGB picture behind a layer section of
LAYER_COPIES layers, each the 8192 x 6144 picture.

usage: write_peer_inputs.py GENERATED_DIR OUT_DIR
"""
import os
import shutil
import subprocess
import sys

RGB = "rgb8_rle_8192x6144.psd"
RGB_RAW = "rgb8_raw_8192x6144.psd"
CMYK = "cmyk8_rle_4096x4096.psd"
LAB = "lab8_rle_4096x4096.psd"
GREY16 = "grey16_raw_4096x4096.psd"
LAYERED_SOURCE = "rgb8_rle_2048x1536_layers_1g.psd"
LAYERED = "rgb8_rle_2048x1536_layers.psd"
# Debian's ImageMagick policy caps its pixel cache at about 1.8 GiB in all,
# which holds the composite and two 8192 x 6144 layers, not three.
LAYER_COPIES = 2

CONVERT = "/usr/bin/convert"


def gimp_program():
    # gimp-console is GIMP without its interface; `gimp -i` runs the same way.
    # Neither needs a display (no xvfb-run).
    for name in ("gimp-console-2.10", "gimp-console", "gimp-2.10", "gimp"):
        path = shutil.which(name, path="/usr/bin")
        if path:
            return path
    return None


def psd_tools_available():
    return subprocess.run(["/usr/bin/python3", "-c", "import psd_tools"], stderr=subprocess.DEVNULL,
                          check=False).returncode == 0


def graphicsmagick_writes_psd():
    if not os.path.exists("/usr/bin/gm"):
        return False
    formats = subprocess.run(["/usr/bin/gm", "convert", "-list", "format"], capture_output=True, text=True,
                             check=False).stdout
    # A format line: name, mode (r, w, + for several pictures), description.
    return any(line.split()[:1] == ["PSD"] and "w" in line.split()[1] for line in formats.splitlines()
               if len(line.split()) > 1)


class Sources:
    """The generator's pictures in forms every writer reads, made once."""

    def __init__(self, generated, folder):
        self.generated = generated
        self.folder = folder
        os.makedirs(folder, exist_ok=True)

    def psd(self, name):
        return os.path.join(self.generated, name)

    def converted(self, name, psd_name):
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            partial = path + ".partial" + os.path.splitext(name)[1]
            subprocess.run([CONVERT, self.psd(psd_name) + "[0]", partial], check=True)
            os.replace(partial, path)
        return path

    def rgb(self):
        return self.converted("rgb8_8192x6144.ppm", RGB)

    def layered_composite(self):
        return self.converted("rgb8_2048x1536.ppm", LAYERED_SOURCE)

    def grey16(self):
        return self.converted("grey16_4096x4096.png", GREY16)


def write_each(folder, jobs):
    """Runs job(partial path) for each (name, job) whose file is missing,
    keeping a file only once it is whole."""
    os.makedirs(folder, exist_ok=True)
    for name, job in jobs:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            continue
        partial = os.path.join(folder, "partial-" + name)
        print(f"  {os.path.basename(folder)}/{name}", file=sys.stderr)
        job(partial)
        os.replace(partial, path)


def imagemagick(sources, folder):
    def convert(*arguments):
        return lambda out: subprocess.run([CONVERT, *arguments, out], check=True)

    write_each(folder, [
        (RGB, convert(sources.psd(RGB) + "[0]", "-compress", "RLE")),
        (RGB_RAW, convert(sources.psd(RGB) + "[0]", "-compress", "None")),
        (CMYK, convert(sources.psd(CMYK) + "[0]", "-compress", "RLE")),
        (GREY16, convert(sources.psd(GREY16) + "[0]", "-compress", "None")),
        # The first picture of several is the composite, the others its layers.
        (LAYERED, convert(sources.layered_composite(), *[sources.rgb()] * LAYER_COPIES, "-compress", "RLE")),
    ])
    return [f"{LAB}: ImageMagick writes a Lab picture as RGB (colour mode 3), whatever its colorspace"]


def gimp(sources, folder, program):
    def batch(script):
        def job(out):
            # gimp-console needs no display; -i: no interface, -d -f: no
            # patterns, brushes or fonts to load.
            subprocess.run([program, "-i", "-d", "-f", "-b", script.replace("OUT", out), "-b", "(gimp-quit 0)"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not os.path.exists(out):
                raise RuntimeError(f"GIMP wrote no {out}")
        return job

    def save(load, compression):
        return batch(f'(let* ((image (car {load})) (drawable (car (gimp-image-get-active-drawable image)))) '
                     f'(file-psd-save RUN-NONINTERACTIVE image drawable "OUT" "OUT" {compression} 0))')

    rgb = sources.rgb()
    layers = " ".join(f'(gimp-image-insert-layer image (car (gimp-file-load-layer RUN-NONINTERACTIVE image "{rgb}")) 0 -1)'
                      for _ in range(LAYER_COPIES))
    composite = sources.layered_composite()
    write_each(folder, [
        (RGB, save(f'(file-pnm-load RUN-NONINTERACTIVE "{rgb}" "{rgb}")', 1)),
        (RGB_RAW, save(f'(file-pnm-load RUN-NONINTERACTIVE "{rgb}" "{rgb}")', 0)),
        (GREY16, save(f'(file-png-load RUN-NONINTERACTIVE "{sources.grey16()}" "{sources.grey16()}")', 0)),
        (LAYERED, batch(f'(let* ((image (car (file-pnm-load RUN-NONINTERACTIVE "{composite}" "{composite}")))) '
                        f'{layers} (file-psd-save RUN-NONINTERACTIVE image '
                        f'(car (gimp-image-get-active-drawable image)) "OUT" "OUT" 1 0))')),
    ])
    return [f"{CMYK}, {LAB}: GIMP 2.10 has no CMYK or Lab pictures (RGB, grey and indexed only)"]


PSD_TOOLS_REWRITE = """
import sys
from psd_tools import PSDImage
from psd_tools.constants import Compression
from psd_tools.psd.image_data import ImageData
source, out, compression = sys.argv[1], sys.argv[2], Compression(int(sys.argv[3]))
psd = PSDImage.open(source)
record = psd._record
planes = record.image_data.get_data(record.header, split=False)
record.image_data = ImageData(compression=compression)
record.image_data.set_data([planes], record.header)
psd.save(out)
"""


def psd_tools(sources, folder):
    # psd-tools decodes the generator's file and writes the same header and
    # channels with its own encoder.
    def rewrite(name, compression):
        return lambda out: subprocess.run(
            ["/usr/bin/python3", "-c", PSD_TOOLS_REWRITE, sources.psd(name), out, str(compression)], check=True)

    write_each(folder, [
        (RGB, rewrite(RGB, 1)),
        (RGB_RAW, rewrite(RGB, 0)),
        (CMYK, rewrite(CMYK, 1)),
        (LAB, rewrite(LAB, 1)),
        (GREY16, rewrite(GREY16, 0)),
    ])
    return [f"{LAYERED}: psd-tools 1.9 has no call that adds a pixel layer to a document"]


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    generated, out = sys.argv[1], sys.argv[2]
    if not os.path.exists(CONVERT):
        print(f"write_peer_inputs.py: {CONVERT} (ImageMagick) makes the sources; it is missing", file=sys.stderr)
        return 1
    sources = Sources(generated, os.path.join(out, "sources"))
    notes = []
    notes += imagemagick(sources, os.path.join(out, "imagemagick"))
    program = gimp_program()
    if program:
        notes += gimp(sources, os.path.join(out, "gimp"), program)
    else:
        notes.append("GIMP: not installed (gimp-console), skipped")
    if psd_tools_available():
        notes += psd_tools(sources, os.path.join(out, "psd-tools"))
    else:
        notes.append("psd-tools: not installed (python3-psd-tools), skipped")
    if graphicsmagick_writes_psd():
        write_each(os.path.join(out, "graphicsmagick"), [
            (RGB, lambda o: subprocess.run(["/usr/bin/gm", "convert", sources.rgb(), f"PSD:{o}"], check=True)),
        ])
    else:
        notes.append("GraphicsMagick: not installed, or built without a PSD coder (Debian's gm 1.3 has none: "
                     "`gm convert in.ppm out.psd` writes a PPM file named out.psd), skipped")
    for note in notes:
        print(f"not written: {note}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
