#!/usr/bin/python3
"""PNG export of a document with transparency against the same picture
without it, whole processes interleaved in one run: `orvane-cli export` of
each RGB / RGBA pair of inputs (the generator's rgb8_rle and rgba8_rle
8192 x 6144, and the same two as ImageMagick rewrote them where a folder of
them is given), on every core and with ORVANE_THREADS=1; with BEFORE_BUILD=DIR
that build's orvane-cli in the same rounds; with WINDOWS_BUILD=DIR the
32-bit build's orvane-cli.exe under Wine (one Wine session, its server kept
running) in the same rounds too, and with WINDOWS_BEFORE_BUILD=DIR that
one's as well (every core only).

Prints, for every build and thread setting, the median wall time and CPU
time (user + system) of each export, the RGBA / RGB ratio of both (the
target: at most 1.3 on every build), and the PNG sizes.

usage: alpha_export_side_by_side.py BUILD_DIR INPUT_DIR [ROUNDS] [IMAGEMAGICK_DIR]
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

from side_by_side import interleaved

PAIRS = (("rgb8_rle_8192x6144.psd", "rgba8_rle_8192x6144.psd"),)


def timed(command, env):
    """(wall, CPU seconds) of one run, or None when it failed."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    result = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return (wall, cpu) if result.returncode == 0 else None


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, inputs = os.path.abspath(sys.argv[1]), sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    folders = [("generator", inputs)] + ([("ImageMagick", sys.argv[4])] if len(sys.argv) > 4 else [])
    builds = [("after", os.path.join(build, "tools", "orvane-cli"))]
    if os.environ.get("BEFORE_BUILD"):
        builds.append(("before", os.path.join(os.path.abspath(os.environ["BEFORE_BUILD"]), "tools", "orvane-cli")))
    wine = None
    windows_builds = [(label, os.path.abspath(os.environ[setting]))
                      for label, setting in (("windows", "WINDOWS_BUILD"), ("win before", "WINDOWS_BEFORE_BUILD"))
                      if os.environ.get(setting)]
    if windows_builds:
        from windows_side_by_side import Wine, windows_path

        wine = Wine(windows_builds[0][1])
    out = tempfile.mkdtemp(prefix="alpha-export-")
    tools = {}
    outputs = {}
    for writer, folder in folders:
        for pair in PAIRS:
            for name in pair:
                path = os.path.join(folder, name)
                if not os.path.exists(path):
                    continue
                kind = "RGBA" if name.startswith("rgba") else "RGB"
                for label, cli in builds:
                    for threads in ("all", "1"):
                        key = (writer, kind, label, threads)
                        outputs[key] = os.path.join(out, "-".join(key) + ".png")
                        env = dict(os.environ)
                        if threads == "1":
                            env["ORVANE_THREADS"] = "1"
                        tools[key] = ([cli, "export", path, outputs[key]], env)
                for label, windows_build in windows_builds:
                    key = (writer, kind, label, "all")
                    outputs[key] = os.path.join(out, "-".join(key).replace(" ", "-") + ".png")
                    cli = os.path.join(windows_build, "tools", "orvane-cli.exe")
                    tools[key] = (wine.command(cli, "export", windows_path(path), windows_path(outputs[key])),
                                  wine.env)

    def measure(key):
        if os.path.exists(outputs[key]):
            os.remove(outputs[key])
        command, env = tools[key]
        return timed(command, env)

    for key in tools:
        measure(key)  # warms the page cache (and Wine)
    outcomes, failed = interleaved(tools, rounds, "alpha export", measure)
    if wine is not None:
        wine.close()
    load = os.getloadavg()
    print(f"{os.cpu_count()} cores, load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} at the end, "
          f"{rounds} rounds")
    print(f"{'writer':12} {'build':10} {'threads':>7} {'RGB s':>7} {'RGBA s':>7} {'wall ratio':>10} "
          f"{'RGB CPU':>8} {'RGBA CPU':>8} {'CPU ratio':>9} {'RGB MB':>7} {'RGBA MB':>8}")
    for writer, _ in folders:
        for label in [label for label, _ in builds + windows_builds]:
            for threads in ("all", "1"):
                rgb, rgba = (writer, "RGB", label, threads), (writer, "RGBA", label, threads)
                if rgb not in outcomes or rgba not in outcomes or rgb in failed or rgba in failed:
                    continue
                wall = {k: statistics.median(w for w, _ in outcomes[k]) for k in (rgb, rgba)}
                cpu = {k: statistics.median(c for _, c in outcomes[k]) for k in (rgb, rgba)}
                size = {k: os.path.getsize(outputs[k]) / 1e6 if os.path.exists(outputs[k]) else 0 for k in (rgb, rgba)}
                print(f"{writer:12} {label:10} {threads:>7} {wall[rgb]:7.3f} {wall[rgba]:7.3f} "
                      f"{wall[rgba] / wall[rgb]:10.3f} {cpu[rgb]:8.3f} {cpu[rgba]:8.3f} {cpu[rgba] / cpu[rgb]:9.3f} "
                      f"{size[rgb]:7.2f} {size[rgba]:8.2f}")
    if failed:
        print("failed: " + ", ".join(" ".join(key) for key in sorted(failed)), file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
