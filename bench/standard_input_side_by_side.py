#!/usr/bin/env python3
"""orvane-cli reading its document from standard input against the same file
by name, whole processes, interleaved in one run:

  by name     orvane-cli export FILE OUT.png
  pipe        cat FILE | orvane-cli export - OUT.png
  redirect    orvane-cli export - OUT.png < FILE
  pipe alone  cat FILE | cat > /dev/null (what the pipe itself costs)

and the same for `info` (the load without the PNG), each a shell line run by
/bin/sh. With --windows WINDOWS_BUILD the Windows build's orvane-cli.exe runs
the same lines under Wine, in one Wine session (its server kept running);
the pipe then comes from cat into the Wine process, which sees it as a
Windows pipe (Wine's `cmd /c type` does not pass binary bytes). With
BEFORE_BUILD=DIR, that build's orvane-cli runs the same lines in the same
rounds, as "before".

  standard_input_side_by_side.py BUILD FILE [ROUNDS] [--windows WINDOWS_BUILD]
"""
import atexit
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from side_by_side import interleaved
from windows_side_by_side import Wine, windows_path

OUT = tempfile.mkdtemp(prefix="standard-input-")
atexit.register(shutil.rmtree, OUT, True)  # the exports go with the run


def lines_for(program, path, tag, name_for=lambda path: path):
    """The shell lines to time, by name; name_for(path) is a path as the
    program takes it."""
    q = shlex.quote
    out = name_for(os.path.join(OUT, tag + ".png"))
    lines = {}
    for command, output in (("export", " " + q(out)), ("info", "")):
        lines[f"{tag} {command} by name"] = f"{program} {command} {q(name_for(path))}{output} >/dev/null"
        lines[f"{tag} {command} pipe"] = f"cat {q(path)} | {program} {command} -{output} >/dev/null"
        lines[f"{tag} {command} redirect"] = f"{program} {command} -{output} <{q(path)} >/dev/null"
    return lines


def main():
    arguments = sys.argv[1:]
    windows = None
    if "--windows" in arguments:
        at = arguments.index("--windows")
        windows = arguments[at + 1]
        del arguments[at:at + 2]
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build, path = arguments[0], os.path.abspath(arguments[1])
    rounds = int(arguments[2]) if len(arguments) > 2 else 11
    lines = {"pipe alone": f"cat {shlex.quote(path)} | cat >/dev/null"}
    lines.update(lines_for(shlex.quote(os.path.join(build, "tools", "orvane-cli")), path, "linux"))
    before = os.environ.get("BEFORE_BUILD")
    if before:
        lines.update(lines_for(shlex.quote(os.path.join(before, "tools", "orvane-cli")), path, "before"))
    env = dict(os.environ)
    wine = None
    if windows:
        wine = Wine(windows)
        env = wine.env
        program = " ".join(shlex.quote(word) for word in
                           wine.command(os.path.join(windows, "tools", "orvane-cli.exe")))
        lines.update(lines_for(program, path, "windows", windows_path))

    def measure(name):
        start = time.perf_counter()
        result = subprocess.run(lines[name], shell=True, env=env, stderr=subprocess.DEVNULL, check=False)
        seconds = time.perf_counter() - start
        return seconds if result.returncode == 0 else None

    try:
        times, failed = interleaved(list(lines), rounds, 29, measure)
    finally:
        if wine:
            wine.close()
    load = os.getloadavg()[0]
    print(f"{time.strftime('%Y-%m-%d')}, {os.cpu_count()} cores, load {load:.1f}, {rounds} interleaved rounds, "
          f"medians; {os.path.basename(path)}, {os.path.getsize(path) / 1e6:.1f} MB")
    median = {name: statistics.median(values) for name, values in times.items() if values}
    print(f"{'line':32} {'median s':>9} {'/ by name':>10}")
    for name in lines:
        if name not in median:
            print(f"{name:32} {'failed':>9}")
            continue
        base = None
        for suffix in (" pipe", " redirect", " by name"):
            if name.endswith(suffix):
                base = median.get(name[: -len(suffix)] + " by name")
        ratio = f"{median[name] / base:10.3f}" if base else ""
        print(f"{name:32} {median[name]:9.3f} {ratio}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
