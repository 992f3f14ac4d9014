#!/usr/bin/python3
"""The Windows build against stb_image built for Windows with the same
toolchain, in one Wine session, interleaved in one run, and against the
Linux build on the same inputs:

- in-process: orvane_bench_load_timing.exe orvane|stb under Wine, and the
  Linux build's orvane_bench_load_timing orvane, each timing its own load;
- whole processes under Wine: orvane-cli.exe info, and orvane_stb_peer.exe;
- PNG export, whole processes: orvane-cli.exe export FILE OUT.png under Wine
  against the Linux build's orvane-cli export, with both files' sizes; for a
  16-bit input (its name says 16_), each build's export at 8 bits too
  (--depth 8), and the 16-bit export's time over it.

Prints medians, and the ratios the targets are stated in: Windows against
stb_image (in-process and whole processes) and Windows against Linux
(in-process), and the path the Windows build's load took ("banded" or
"sequential"; orvane_bench_load_path.exe).

usage: windows_side_by_side.py WINDOWS_BUILD LINUX_BUILD INPUT_DIR [ROUNDS]
"""
import atexit
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from side_by_side import interleaved

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Wine:
    """One Wine session: the build's prefix, its server kept running from the
    first call to the last, so that no run pays the server's start."""

    def __init__(self, windows_build):
        self.prefix = os.path.join(os.path.abspath(windows_build), "wine-prefix")
        self.runner = os.path.join(ROOT, "cmake", "wine-run")
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEARCH="win32", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        # The first run makes the prefix if it is not there yet.
        subprocess.run([self.runner, self.prefix, "cmd", "/c", "exit"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        # Persistent from here on (a server already running stays as it is).
        subprocess.run(["wineserver", "-p"], env=self.env, stderr=subprocess.DEVNULL, check=False)

    def command(self, exe, *arguments):
        return [self.runner, self.prefix, exe] + list(arguments)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(command, env):
    """(wall seconds of the process, seconds it printed or None), or None on failure."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    watchdog = threading.Timer(600, process.kill)
    watchdog.start()
    out, _ = process.communicate()
    wall = time.perf_counter() - start
    watchdog.cancel()
    if process.returncode != 0:
        return None
    try:
        printed = float(out.split()[0])
    except (IndexError, ValueError):
        printed = None
    return wall, printed


EXPORTS = tempfile.mkdtemp(prefix="windows-export-")
atexit.register(shutil.rmtree, EXPORTS, True)  # the exports go with the run


def export_output(tool):
    return os.path.join(EXPORTS, tool.replace(" ", "-") + ".png")


def tools_for(wine, windows_build, linux_build, path):
    win = windows_path(path)
    timing = os.path.join(windows_build, "bench", "orvane_bench_load_timing.exe")
    tools = {
        # (command, environment, what is timed: the printed load or the process)
        "win orvane": (wine.command(timing, "orvane", win), wine.env, "load"),
        "win stb": (wine.command(timing, "stb", win), wine.env, "load"),
        "linux orvane": ([os.path.join(linux_build, "bench", "orvane_bench_load_timing"), "orvane", path],
                         None, "load"),
    }
    cli = os.path.join(windows_build, "tools", "orvane-cli.exe")
    if os.path.exists(cli):
        tools["win cli process"] = (wine.command(cli, "info", win), wine.env, "process")
        tools["win export"] = (wine.command(cli, "export", win, windows_path(export_output("win export"))),
                               wine.env, "process")
    tools["linux export"] = ([os.path.join(linux_build, "tools", "orvane-cli"), "export", path,
                              export_output("linux export")], None, "process")
    # A 16-bit document is exported at 16 bits; the same at 8 bits beside it.
    if "16_" in os.path.basename(path):
        if os.path.exists(cli):
            tools["win export 8"] = (wine.command(cli, "export", "--depth", "8", win,
                                                  windows_path(export_output("win export 8"))), wine.env, "process")
        tools["linux export 8"] = ([os.path.join(linux_build, "tools", "orvane-cli"), "export", "--depth", "8",
                                    path, export_output("linux export 8")], None, "process")
    peer = os.path.join(windows_build, "bench", "orvane_stb_peer.exe")
    tools["win stb process"] = (wine.command(peer, win), wine.env, "process")
    return tools


def load_path(wine, windows_build, path):
    """The path the Windows build's load of the file takes: "banded", "sequential", "failed",
    or "-" for a build without orvane_bench_load_path.exe."""
    tool = os.path.join(windows_build, "bench", "orvane_bench_load_path.exe")
    if not os.path.exists(tool):
        return "-"
    result = subprocess.run(wine.command(tool, windows_path(path)), capture_output=True, text=True, env=wine.env,
                            check=False)
    words = result.stdout.split()
    if result.returncode != 0 or len(words) < 3 or words[-2] != "0":
        return "failed"
    return "banded" if words[-1] == "banded" else "sequential"


def ratio(numerator, denominator):
    return f"{numerator / denominator:6.2f}" if numerator and denominator else "     -"


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    windows_build, linux_build, inputs = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    names = sorted(n for n in os.listdir(inputs) if n.endswith(".psd"))
    wine = Wine(windows_build)
    print(f"{time.strftime('%Y-%m-%d')}, {os.cpu_count()} cores, {rounds} interleaved rounds, medians, "
          f"one Wine session")
    print(f"{'input':36} {'tool':16} {'median s':>9}")
    summary = []
    try:
        for name in names:
            path = os.path.join(inputs, name)
            tools = tools_for(wine, windows_build, linux_build, path)
            # Warm the page cache and every program; a tool that cannot read
            # the file (stb_image reads RGB files only) drops out here.
            for tool, (command, env, _) in list(tools.items()):
                if run(command, env) is None:
                    del tools[tool]
            def measure(tool):
                command, env, timed = tools[tool]
                outcome = run(command, env)
                return None if outcome is None else outcome[1] if timed == "load" else outcome[0]

            times, _ = interleaved(tools, rounds, name, measure)
            medians = {tool: statistics.median(v) for tool, v in times.items() if v}
            for tool in tools:
                shown = f"{medians[tool]:9.3f}" if tool in medians else "   failed"
                print(f"{name:36} {tool:16} {shown}")
            sizes = {tool: os.path.getsize(export_output(tool)) / 1e6 if os.path.exists(export_output(tool)) else 0
                     for tool in ("win export", "linux export")}
            summary.append((name, medians, load_path(wine, windows_build, path), sizes))
    finally:
        wine.close()
    print()
    print(f"{'input':36} {'win s':>7} {'stb s':>7} {'/stb':>6} {'cli proc s':>10} {'stb proc s':>10} "
          f"{'/stb':>6} {'linux s':>8} {'/linux':>7} {'path':>7} {'export win s':>12} {'linux s':>8} "
          f"{'/linux':>7} {'win MB':>7} {'linux MB':>8}")
    for name, m, path, sizes in summary:
        get = m.get
        cells = [f"{get(t):7.3f}" if get(t) else "      -" for t in ("win orvane", "win stb")]
        procs = [f"{get(t):10.3f}" if get(t) else "         -" for t in ("win cli process", "win stb process")]
        linux = f"{get('linux orvane'):8.3f}" if get("linux orvane") else "       -"
        print(f"{name:36} {cells[0]} {cells[1]} {ratio(get('win orvane'), get('win stb'))} {procs[0]} {procs[1]} "
              f"{ratio(get('win cli process'), get('win stb process'))} {linux} "
              f"{ratio(get('win orvane'), get('linux orvane')):>7} {path:>7} "
              f"{get('win export') or 0:12.3f} {get('linux export') or 0:8.3f} "
              f"{ratio(get('win export'), get('linux export')):>7} {sizes['win export']:7.2f} "
              f"{sizes['linux export']:8.2f}")
    depths = [(name, m) for name, m, _, _ in summary if m.get("linux export 8")]
    if depths:
        print(f"\n{'16-bit input':36} {'win 16 s':>9} {'win 8 s':>8} {'win 16/8':>9} {'linux 16 s':>11} "
              f"{'linux 8 s':>10} {'linux 16/8':>11}")
        for name, m in depths:
            get = m.get
            print(f"{name:36} {get('win export') or 0:9.3f} {get('win export 8') or 0:8.3f} "
                  f"{ratio(get('win export'), get('win export 8')):>9} {get('linux export') or 0:11.3f} "
                  f"{get('linux export 8') or 0:10.3f} {ratio(get('linux export'), get('linux export 8')):>11}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
