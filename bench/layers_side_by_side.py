#!/usr/bin/python3
"""Composing a document from its layers, interleaved in one run: orvane-cli
info on a 4096 x 4096 RGB document with ten full-size layers whose composite
was taken away (the version info says it is not real, the image data is
white) against ImageMagick's `convert FILE -flatten out.ppm` and psd-tools'
composite(). Prints median wall times, the ratios and peak memory.

The input is written once into INPUT_DIR by ImageMagick (ten gradient layers,
nine of them partly transparent, run-length channels), under a roomier
ImageMagick policy given through MAGICK_CONFIGURE_PATH, as Debian's caps the
pixel cache at 256 MiB a picture.

usage: layers_side_by_side.py BUILD_DIR INPUT_DIR [ROUNDS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from side_by_side import interleaved, run  # noqa: E402

SIZE = 4096
LAYERS = 10
NAME = "rgb8_rle_4096x4096_10_layers_no_composite.psd"
POLICY = """<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="32GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
</policymap>
"""
PSD_TOOLS = ("import sys\nfrom psd_tools import PSDImage\n"
             "PSDImage.open(sys.argv[1]).composite(force=True)\n")
COLOURS = ["red", "blue", "green", "yellow", "magenta", "cyan", "orange", "purple", "white", "black",
           "gray", "navy"]


def without_composite(source, target):
    """The file with a version info block saying its composite is not real,
    and white raw image data."""
    with open(source, "rb") as f:
        data = f.read()
    channels = int.from_bytes(data[12:14], "big")
    height = int.from_bytes(data[14:18], "big")
    width = int.from_bytes(data[18:22], "big")
    depth = int.from_bytes(data[22:24], "big")
    at = 26
    at += 4 + int.from_bytes(data[at:at + 4], "big")
    resources_at = at
    resources_end = at + 4 + int.from_bytes(data[at:at + 4], "big")
    layers_end = resources_end + 4 + int.from_bytes(data[resources_end:resources_end + 4], "big")

    def text(value):
        return len(value).to_bytes(4, "big") + value.encode("utf-16-be")
    info = b"\0\0\0\1" + b"\0" + text("Adobe Photoshop") + text("Adobe Photoshop") + b"\0\0\0\1"
    info += b"\0" * (len(info) % 2)
    block = b"8BIM" + (1057).to_bytes(2, "big") + b"\0\0" + len(info).to_bytes(4, "big") + info
    resources = data[resources_at + 4:resources_end] + block
    with open(target, "wb") as out:
        out.write(data[:resources_at] + len(resources).to_bytes(4, "big") + resources)
        out.write(data[resources_end:layers_end])
        out.write(b"\0\0")
        plane = b"\xff" * (width * height * depth // 8)
        for _ in range(channels):
            out.write(plane)


def write_input(directory, environment):
    path = os.path.join(directory, NAME)
    if os.path.exists(path):
        return path
    layered = os.path.join(directory, "layered_source.psd")
    command = ["/usr/bin/convert", "-size", f"{SIZE}x{SIZE}", "xc:red"]
    for i in range(LAYERS):
        kind = "radial-gradient" if i % 3 == 2 else "gradient"
        command += ["(", "-size", f"{SIZE}x{SIZE}", f"{kind}:{COLOURS[i]}-{COLOURS[i + 2]}"]
        if i > 0:
            command += ["-alpha", "set", "-channel", "A", "-evaluate", "set", f"{30 + 6 * i}%", "+channel"]
        command += [")"]
    command += ["-depth", "8", "-compress", "RLE", layered]
    subprocess.run(command, check=True, env=environment)
    without_composite(layered, path)
    os.remove(layered)
    return path


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, inputs = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    os.makedirs(inputs, exist_ok=True)
    with tempfile.TemporaryDirectory() as policy_dir, tempfile.TemporaryDirectory() as out_dir:
        with open(os.path.join(policy_dir, "policy.xml"), "w") as policy:
            policy.write(POLICY)
        environment = dict(os.environ, MAGICK_CONFIGURE_PATH=policy_dir)
        os.environ["MAGICK_CONFIGURE_PATH"] = policy_dir
        path = write_input(inputs, environment)
        cli = os.path.join(build, "tools", "orvane-cli")
        info = subprocess.run([cli, "info", "--json", path], capture_output=True, text=True, check=False).stdout
        tools = {
            "orvane": [cli, "info", path],
            "orvane-1t": ["/usr/bin/env", "ORVANE_THREADS=1", cli, "info", path],
            "imagemagick": ["/usr/bin/convert", path, "-flatten", os.path.join(out_dir, "out.ppm")],
            "psd-tools": ["/usr/bin/python3", "-c", PSD_TOOLS, path],
        }
        outcomes, failed = interleaved(list(tools), rounds, 20, lambda tool: run(tools[tool]))
    print(f"{time.strftime('%Y-%m-%d')}, {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}, "
          f"{rounds} interleaved rounds, medians")
    print(f"{NAME}: {info.strip()}")
    print(f"{'tool':12} {'median s':>9} {'peak MB':>8}")
    medians = {}
    for tool in tools:
        if tool in failed or not outcomes[tool]:
            print(f"{tool:12} failed")
            continue
        medians[tool] = statistics.median(wall for wall, _ in outcomes[tool])
        peak = max(peak for _, peak in outcomes[tool]) / 1024
        print(f"{tool:12} {medians[tool]:9.3f} {peak:8.0f}")
    bitmap_mb = (SIZE * 3 + 3) // 4 * 4 * SIZE / 2**20
    print(f"bitmap {bitmap_mb:.0f} MB")
    for peer, target in (("imagemagick", 0.25), ("psd-tools", 0.1)):
        if "orvane" in medians and peer in medians:
            print(f"orvane / {peer}: {medians['orvane'] / medians[peer]:.3f} (target at most {target})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
