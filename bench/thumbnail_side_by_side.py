#!/usr/bin/python3
"""Whole-process 256-pixel thumbnails of the 8192 x 6144 RGB inputs,
interleaved in one run: `orvane-cli thumbnail -s 256` against ImageMagick's
`convert 'FILE[0]' -thumbnail 256x256 OUT.png`, each writing its PNG. Prints
median wall times, the ratio, peak memory from /usr/bin/time -v, and the
path the load took.

usage: thumbnail_side_by_side.py BUILD_DIR INPUT_DIR [ROUNDS]
"""
import os
import statistics
import sys
import tempfile
import time

from side_by_side import interleaved, load_path, run

INPUTS = ("rgb8_rle_8192x6144.psd", "rgb8_raw_8192x6144.psd")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, inputs = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 11
    cli = os.path.join(build, "tools", "orvane-cli")
    print(f"{time.strftime('%Y-%m-%d')}, {os.cpu_count()} cores, {rounds} interleaved rounds, medians")
    print(f"{'input':28} {'orvane s':>9} {'ImageMagick s':>14} {'ratio':>6} {'orvane MB':>10} {'IM MB':>7} {'path':>7}")
    with tempfile.TemporaryDirectory() as out:
        for name in INPUTS:
            path = os.path.join(inputs, name)
            if not os.path.exists(path):
                print(f"{name:28} missing")
                continue
            tools = {
                "orvane": [cli, "thumbnail", "-s", "256", path, os.path.join(out, "orvane.png")],
                "imagemagick": ["/usr/bin/convert", path + "[0]", "-thumbnail", "256x256",
                                os.path.join(out, "imagemagick.png")],
            }
            for command in tools.values():  # warm the page cache and both programs
                run(command)
            outcomes, failed = interleaved(tools, rounds, name, lambda tool: run(tools[tool]))
            if failed:
                print(f"{name}: {', '.join(sorted(failed))} failed", file=sys.stderr)
                return 1
            times = {tool: [wall for wall, _ in runs] for tool, runs in outcomes.items()}
            peaks = {tool: max(peak for _, peak in runs) for tool, runs in outcomes.items()}
            orvane = statistics.median(times["orvane"])
            magick = statistics.median(times["imagemagick"])
            print(f"{name:28} {orvane:9.3f} {magick:14.3f} {orvane / magick:6.2f} "
                  f"{peaks['orvane'] / 1024:10.1f} {peaks['imagemagick'] / 1024:7.1f} {load_path(build, path):>7}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
