#!/usr/bin/python3
"""Whole-process loads of the benchmark inputs, interleaved in one run:
orvane-cli info against the peers a user would pick instead (stb_image,
ImageMagick, Pillow) and against the floor (one warm read of the file plus
one fill of the output picture). Prints median wall times, the ratios the
targets are stated in, and peak memory from /usr/bin/time -v.

orvane-cli runs on all the machine's threads ("orvane") and, in the same
interleaved rounds, with ORVANE_THREADS=1, 2 and 4, for the scaling table.
With BEFORE_BUILD set to another build directory, that build's orvane-cli
runs in the same rounds as "before" (on its default threads). For each input
the tables say which path the load took, on the default threads and on one
(orvane_bench_load_path): "banded" or "sequential".

usage: side_by_side.py BUILD_DIR INPUT_DIR [ROUNDS]
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PILLOW = ("import sys\nfrom PIL import Image\nImage.MAX_IMAGE_PIXELS = None\n"
          "im = Image.open(sys.argv[1])\nim.load()\n")


def header(path):
    with open(path, "rb") as f:
        head = f.read(26)
    channels = int.from_bytes(head[12:14], "big")
    height = int.from_bytes(head[14:18], "big")
    width = int.from_bytes(head[18:22], "big")
    depth = int.from_bytes(head[22:24], "big")
    mode = int.from_bytes(head[24:26], "big")
    return channels, width, height, depth, mode


THREAD_COUNTS = (1, 2, 4)


def commands(build, path):
    channels, width, height, depth, mode = header(path)
    cli = os.path.join(build, "tools", "orvane-cli")
    result = {
        "orvane": [cli, "info", path],
        "floor": [os.path.join(build, "bench", "orvane_bench_floor"), path],
        "imagemagick": ["/usr/bin/convert", path + "[0]", "rgb:/dev/null"],
    }
    stb = os.path.join(build, "bench", "orvane_stb_peer")
    if mode == 3 and os.path.exists(stb):  # stb_image reads RGB files only
        result["stb_image"] = [stb, path]
    if depth == 8:  # Pillow reads 8-bit files only
        result["pillow"] = ["/usr/bin/python3", "-c", PILLOW, path]
    for threads in THREAD_COUNTS:
        result[f"orvane-{threads}t"] = ["/usr/bin/env", f"ORVANE_THREADS={threads}", cli, "info", path]
    before = os.environ.get("BEFORE_BUILD")
    if before:
        result["before"] = [os.path.join(before, "tools", "orvane-cli"), "info", path]
    return result


def load_path(build, path, threads=None):
    """The path a load of the file takes: "banded", "sequential", "failed", or "-"
    for a build without orvane_bench_load_path."""
    env = dict(os.environ)
    if threads:
        env["ORVANE_THREADS"] = str(threads)
    tool = os.path.join(build, "bench", "orvane_bench_load_path")
    if not os.path.exists(tool):
        return "-"
    result = subprocess.run([tool, path], capture_output=True, text=True, env=env, check=False)
    words = result.stdout.split()
    if result.returncode != 0 or len(words) < 3 or words[-2] != "0":
        return "failed"
    return "banded" if words[-1] == "banded" else "sequential"


def run(command):
    """Wall seconds and peak resident kilobytes of one run, or None on failure."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        # A blocking wait: subprocess.run(timeout=...) polls with sleeps of up
        # to 50 ms, which rounded every time here up to the next ~50 ms.
        # The timer still stops a run that hangs.
        start = time.perf_counter()
        process = subprocess.Popen(["/usr/bin/time", "-v", "-o", report.name] + command,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        watchdog = threading.Timer(600, process.kill)
        watchdog.start()
        returncode = process.wait()
        wall = time.perf_counter() - start
        watchdog.cancel()
        peak = 0
        for line in report.read().splitlines():
            if "Maximum resident set size" in line:
                peak = int(line.split(":")[1])
    return (wall, peak) if returncode == 0 else None


def interleaved(tools, rounds, seed, measure):
    """Measures every tool `rounds` times, in a fresh shuffled order each
    round: a fixed rotation would give every tool the same neighbour each
    time, and what ran just before (a process that freed a gigabyte, say)
    changes what the next one pays. measure(tool) gives an outcome, or None
    when the run failed. Returns each tool's outcomes and the tools that
    failed at least once."""
    outcomes = {tool: [] for tool in tools}
    failed = set()
    shuffler = random.Random(seed)
    for _ in range(rounds):
        order = list(tools)
        shuffler.shuffle(order)
        for tool in order:
            outcome = measure(tool)
            if outcome is None:
                failed.add(tool)
            else:
                outcomes[tool].append(outcome)
    return outcomes, failed


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, inputs = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    names = sorted(n for n in os.listdir(inputs) if n.endswith(".psd"))
    print(f"{time.strftime('%Y-%m-%d')}, {os.cpu_count()} cores, {rounds} interleaved rounds, medians")
    print(f"{'input':36} {'tool':12} {'median s':>9} {'peak MB':>8}")
    summary = []
    for name in names:
        path = os.path.join(inputs, name)
        tools = commands(build, path)
        for command in tools.values():  # warm the page cache and every program
            run(command)
        outcomes, failed = interleaved(tools, rounds, name, lambda tool: run(tools[tool]))
        times = {tool: [wall for wall, _ in runs] for tool, runs in outcomes.items()}
        peaks = {tool: max((peak for _, peak in runs), default=0) for tool, runs in outcomes.items()}
        medians = {t: statistics.median(v) for t, v in times.items() if v and t not in failed}
        for tool in tools:
            shown = f"{medians[tool]:9.3f} {peaks[tool] / 1024:8.1f}" if tool in medians else "   failed"
            print(f"{name:36} {tool:12} {shown}")
        peers = {t: m for t, m in medians.items() if t in ("stb_image", "imagemagick", "pillow")}
        channels, width, height, depth, _ = header(path)
        decoded = channels * width * height * (depth // 8)
        bitmap = ((width * 3 + 3) // 4 * 4) * height
        must_hold = max(2 * decoded, decoded + bitmap)
        fastest = min(peers, key=peers.get) if peers else None
        paths = (load_path(build, path), load_path(build, path, threads=1))
        summary.append((name, medians.get("orvane"), fastest, peers.get(fastest), medians.get("floor"),
                        peaks.get("orvane", 0) * 1024, must_hold, medians, peaks, bitmap, paths))
    print()
    print(f"{'input':36} {'orvane s':>9} {'fastest peer':>14} {'ratio':>6} {'floor s':>8} {'x floor':>8} "
          f"{'peak/must hold':>15} {'path':>7} {'1t path':>7}")
    for name, orvane, fastest, peer, floor, peak, must_hold, _, _, _, paths in summary:
        if orvane is None:
            print(f"{name:36} orvane-cli failed")
            continue
        ratio = f"{orvane / peer:6.2f}" if peer else "     -"
        print(f"{name:36} {orvane:9.3f} {fastest or '-':>14} {ratio} {floor:8.3f} {orvane / floor:8.2f} "
              f"{peak / must_hold:15.2f} {paths[0]:>7} {paths[1]:>7}")
    print()
    print(f"scaling: median s with ORVANE_THREADS=N ({os.cpu_count()} cores; 'all' is the default), "
          "ratios to the fastest peer, peak MB and peak / bitmap")
    columns = [f"orvane-{t}t" for t in THREAD_COUNTS] + ["orvane"]
    print(f"{'input':36} " + " ".join(f"{c.replace('orvane-', '').replace('orvane', 'all'):>7}" for c in columns) +
          f" {'1t/peer':>8} {'all/peer':>8} {'x floor':>8} {'before':>7} {'peak 1t':>8} {'peak all':>8}"
          f" {'all/bitmap':>10} {'before MB':>9}")
    for name, orvane, fastest, peer, floor, peak, must_hold, medians, peaks, bitmap, _ in summary:
        def cell(tool, width=7):
            return f"{medians[tool]:{width}.3f}" if tool in medians else " " * (width - 1) + "-"
        one = medians.get("orvane-1t")
        print(f"{name:36} " + " ".join(cell(c) for c in columns) +
              (f" {one / peer:8.2f}" if one and peer else "        -") +
              (f" {orvane / peer:8.2f}" if orvane and peer else "        -") +
              (f" {orvane / floor:8.2f}" if orvane and floor else "        -") +
              f" {cell('before')}" +
              f" {peaks.get('orvane-1t', 0) / 1024:8.1f} {peaks.get('orvane', 0) / 1024:8.1f}"
              f" {peaks.get('orvane', 0) * 1024 / bitmap:10.3f}" +
              (f" {peaks.get('before', 0) / 1024:9.1f}" if "before" in peaks else "         -"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
