#!/usr/bin/python3
"""PNG export of a document with transparency against the same picture
without it, and of a 16-bit document against the same at 8 bits, whole
processes interleaved in one run: `orvane-cli export` of each RGB / RGBA
pair of inputs (the generator's rgb8_rle and rgba8_rle 8192 x 6144, and the
same two as ImageMagick rewrote them where a folder of them is given), and
of rgb16_rle 8192 x 6144 at 16 bits and with `--depth 8` where the folder
holds it, on every core and with ORVANE_THREADS=1; with BEFORE_BUILD=DIR
that build's orvane-cli in the same rounds; with WINDOWS_BUILD=DIR the
32-bit build's orvane-cli.exe under Wine (one Wine session, its server kept
running) in the same rounds too, and with WINDOWS_BEFORE_BUILD=DIR that
one's as well.

Prints, for every build and thread setting, the median wall time and CPU
time (user + system) of each export, the RGBA / RGB ratio of both (the
target: at most 1.3 on every build) or the 16 / 8 one (at most 2), and the
PNG sizes.

usage: alpha_export_side_by_side.py BUILD_DIR INPUT_DIR [ROUNDS] [IMAGEMAGICK_DIR]
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from side_by_side import interleaved

# (what the ratio is of, (the base's file, its options), (the other's)).
PAIRS = (("RGBA / RGB", ("rgb8_rle_8192x6144.psd", []), ("rgba8_rle_8192x6144.psd", [])),
         ("16 / 8", ("rgb16_rle_8192x6144.psd", ["--depth", "8"]), ("rgb16_rle_8192x6144.psd", [])))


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
        for ratio, *sides in PAIRS:
            for side, (name, options) in zip(("base", "other"), sides):
                path = os.path.join(folder, name)
                if not os.path.exists(path):
                    continue
                for label, cli in builds:
                    for threads in ("all", "1"):
                        key = (writer, ratio, side, label, threads)
                        outputs[key] = os.path.join(out, "-".join(key).replace(" ", "").replace("/", "") + ".png")
                        env = dict(os.environ)
                        if threads == "1":
                            env["ORVANE_THREADS"] = "1"
                        tools[key] = ([cli, "export", *options, path, outputs[key]], env)
                for label, windows_build in windows_builds:
                    for threads in ("all", "1"):
                        key = (writer, ratio, side, label, threads)
                        outputs[key] = os.path.join(out, "-".join(key).replace(" ", "").replace("/", "") + ".png")
                        cli = os.path.join(windows_build, "tools", "orvane-cli.exe")
                        env = dict(wine.env)
                        if threads == "1":
                            env["ORVANE_THREADS"] = "1"
                        tools[key] = (wine.command(cli, "export", *options, windows_path(path),
                                                   windows_path(outputs[key])), env)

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
    print(f"{'writer':12} {'ratio':10} {'build':10} {'threads':>7} {'base s':>7} {'other s':>7} {'wall ratio':>10} "
          f"{'base CPU':>8} {'other CPU':>9} {'CPU ratio':>9} {'base MB':>7} {'other MB':>8}")
    for writer, _ in folders:
        for ratio, *_ in PAIRS:
            for label in [label for label, _ in builds + windows_builds]:
                for threads in ("all", "1"):
                    base, other = ((writer, ratio, side, label, threads) for side in ("base", "other"))
                    if base not in outcomes or other not in outcomes or base in failed or other in failed:
                        continue
                    wall = {k: statistics.median(w for w, _ in outcomes[k]) for k in (base, other)}
                    cpu = {k: statistics.median(c for _, c in outcomes[k]) for k in (base, other)}
                    size = {k: os.path.getsize(outputs[k]) / 1e6 if os.path.exists(outputs[k]) else 0
                            for k in (base, other)}
                    print(f"{writer:12} {ratio:10} {label:10} {threads:>7} {wall[base]:7.3f} {wall[other]:7.3f} "
                          f"{wall[other] / wall[base]:10.3f} {cpu[base]:8.3f} {cpu[other]:9.3f} "
                          f"{cpu[other] / cpu[base]:9.3f} {size[base]:7.2f} {size[other]:8.2f}")
    shutil.rmtree(out, ignore_errors=True)  # a few GB of PNGs
    if failed:
        print("failed: " + ", ".join(" ".join(key) for key in sorted(failed)), file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
