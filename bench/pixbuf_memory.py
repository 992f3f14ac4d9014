#!/usr/bin/python3
"""Memory of the gdk-pixbuf module inside a client (Python's gi), measured.

    pixbuf_memory.py BUILD FILE.psd [SMALL.psd]

1. Peak memory: fresh processes, one load each, peak RSS (ru_maxrss) of
   - nothing loaded (gi and gdk-pixbuf imported: the process itself);
   - gdk_pixbuf_new_from_file (the one-shot load);
   - a GdkPixbufLoader fed 4 KiB chunks read one by one from the file (the
     incremental load), the pixbuf kept as a viewer keeps it.
   The incremental load may add at most one copy of the file to the peak of
   the one-shot load.
2. 1000 loads in one process of SMALL.psd (default: FILE), a third each by
   new_from_file, new_from_file_at_size and a PixbufLoader in 4 KiB chunks,
   plus a load of a file cut short after its header every tenth: RSS after the first 50 and after all
   1000 (from /proc/self/statm), which must stay flat.

BUILD is a build tree (its desktop/pixbuf_loader/loaders.cache names the
module); each process runs with GDK_PIXBUF_MODULE_FILE pointing at it.
"""

import os
import subprocess
import sys
import tempfile

CHILD = r"""
import os, resource, sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib

mode, path = sys.argv[1], sys.argv[2]

def rss_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20

def pieces(path, size=None):
    loader = GdkPixbuf.PixbufLoader()
    if size:
        loader.set_size(*size)
    with open(path, "rb", buffering=0) as f:
        while True:
            chunk = f.read(4096)
            if not chunk:
                break
            loader.write(chunk)
    loader.close()
    return loader.get_pixbuf()

kept = None
if mode == "one-shot":
    kept = GdkPixbuf.Pixbuf.new_from_file(path)
elif mode == "pieces":
    kept = pieces(path)
elif mode == "repeat":
    failing = sys.argv[3]
    def one(i):
        if i % 10 == 9:
            try:
                GdkPixbuf.Pixbuf.new_from_file(failing)
            except GLib.Error:
                pass
        elif i % 3 == 0:
            GdkPixbuf.Pixbuf.new_from_file(path)
        elif i % 3 == 1:
            GdkPixbuf.Pixbuf.new_from_file_at_size(path, 256, 256)
        else:
            pieces(path)
    for i in range(50):
        one(i)
    before = rss_mib()
    for i in range(50, 1000):
        one(i)
    print("rss after 50 loads %.1f MiB, after 1000 %.1f MiB" % (before, rss_mib()))
print("peak %.1f MiB" % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024))
"""


def run(build, *arguments):
    environment = dict(os.environ, GDK_PIXBUF_MODULE_FILE=os.path.join(build, "desktop/pixbuf_loader/loaders.cache"))
    out = subprocess.run(["/usr/bin/python3", "-c", CHILD] + list(arguments), env=environment, check=True,
                         capture_output=True, text=True).stdout
    return out.strip().splitlines()


def peak(lines):
    return float(lines[-1].split()[1])


def main(build, path, small=None):
    small = small or path
    size_mib = os.path.getsize(path) / 2**20
    rounds = 5
    peaks = {"nothing": [], "one-shot": [], "pieces": []}
    for _ in range(rounds):  # interleaved
        for mode in peaks:
            peaks[mode].append(peak(run(build, mode, path)))
    median = {mode: sorted(values)[rounds // 2] for mode, values in peaks.items()}
    print("%s: %.1f MiB file; peak RSS, median of %d interleaved runs each:" % (os.path.basename(path), size_mib,
                                                                                 rounds))
    for mode, value in median.items():
        print("  %-9s %.1f MiB  (%s)" % (mode, value, " ".join("%.1f" % v for v in peaks[mode])))
    added = median["pieces"] - median["one-shot"]
    print("  4 KiB pieces add %.1f MiB to the one-shot peak: %.2f x the file (target <= 1)" % (added,
                                                                                               added / size_mib))
    # A file cut short after its header: the module takes it and fails it.
    with open(small, "rb") as f, tempfile.NamedTemporaryFile(suffix=".psd") as failing:
        failing.write(f.read(40))
        failing.flush()
        lines = run(build, "repeat", small, failing.name)
    print("%s, 1000 loads in one process: %s; %s" % (os.path.basename(small), lines[0], lines[1]))
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
