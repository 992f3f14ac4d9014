#!/usr/bin/python3
"""PNG export, whole processes, interleaved in one run, sizes beside times.

1. Every input file: `orvane-cli export FILE OUT.png` (all cores, and with
   ORVANE_THREADS=1) against Pillow (`Image.open(f).save('x.png')`) and
   ImageMagick (`convert 'f[0]' x.png`).
2. Depth: the 16-bit RGB input exported at its 16 bits (`orvane-cli export
   FILE OUT.png`), the same file at 8 bits (`--depth 8`, the picture the
   viewer draws) and the 8-bit input of the same picture, interleaved; the
   16-bit export's time over each, and its size beside ImageMagick's 16-bit
   PNG of the same file (`convert 'f[0]' x.png`).
3. A folder of 300 mixed PSD files that ImageMagick wrote (16 x 16 to
   4096 x 4096, grey, RGB, CMYK, Lab, indexed, 8 and 16 bits, a few cut
   short), made once under FOLDER: `orvane-cli export -o OUT *.psd` against
   `mogrify -path OUT -format png *.psd` and
   `ls *.psd | xargs -P $(nproc) -I{} convert '{}[0]' OUT/{}.png`.

Medians of ROUNDS rounds (shuffled order each round), ratios to the fastest
peer, output sizes in MB (10^6 bytes) and their ratio to ImageMagick's.

usage: export_side_by_side.py BUILD_DIR INPUT_DIR [ROUNDS] [FOLDER]
       (FOLDER defaults to BUILD_DIR/../bench-folder-300; INPUT_DIR "-" skips parts 1 and 2;
       FOLDER "-" skips part 3)
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from side_by_side import interleaved, run

FILE_INPUTS = ("rgb8_rle_8192x6144.psd", "rgba8_rle_8192x6144.psd", "rgb8_raw_8192x6144.psd",
               "cmyk8_rle_4096x4096.psd", "grey16_raw_4096x4096.psd", "lab8_rle_4096x4096.psd",
               "rgb16_rle_8192x6144.psd")
# The same picture at 16 and at 8 bits (the generator's 8-bit samples are the
# 16-bit ones' high bytes).
DEPTH_INPUTS = ("rgb16_rle_8192x6144.psd", "rgb8_rle_8192x6144.psd")
PILLOW = "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2])\n"


def size_of(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def files_part(cli, inputs, rounds):
    print(f"{'input':26} {'orvane s':>9} {'1 thread':>9} {'Pillow':>8} {'IM':>8} {'all/peer':>9} "
          f"{'1/peer':>7} {'orvane MB':>10} {'Pillow MB':>10} {'IM MB':>7} {'ours/IM':>8}")
    with tempfile.TemporaryDirectory() as out:
        for name in FILE_INPUTS:
            path = os.path.join(inputs, name)
            if not os.path.exists(path):
                continue
            outputs = {tool: os.path.join(out, tool + ".png") for tool in ("orvane", "one", "pillow", "magick")}
            for output in outputs.values():  # no size left from the input before
                if os.path.exists(output):
                    os.remove(output)
            tools = {
                "orvane": [cli, "export", path, outputs["orvane"]],
                "one": ["/usr/bin/env", "ORVANE_THREADS=1", cli, "export", path, outputs["one"]],
                "pillow": ["/usr/bin/python3", "-c", PILLOW, path, outputs["pillow"]],
                "magick": ["/usr/bin/convert", path + "[0]", outputs["magick"]],
            }
            has_pillow = run(tools["pillow"]) is not None  # also warms the page cache
            if not has_pillow:
                del tools["pillow"]
            outcomes, failed = interleaved(tools, rounds, name, lambda tool: run(tools[tool]))
            if failed:
                print(f"{name}: {', '.join(sorted(failed))} failed", file=sys.stderr)
                continue
            median = {tool: statistics.median(wall for wall, _ in runs) for tool, runs in outcomes.items()}
            peer = min(median[tool] for tool in ("pillow", "magick") if tool in median)
            sizes = {tool: size_of(outputs[tool]) / 1e6 for tool in outputs}
            pillow = f"{median['pillow']:8.2f}" if has_pillow else f"{'-':>8}"
            print(f"{name:26} {median['orvane']:9.3f} {median['one']:9.3f} {pillow} {median['magick']:8.2f} "
                  f"{median['orvane'] / peer:9.3f} {median['one'] / peer:7.3f} {sizes['orvane']:10.2f} "
                  f"{sizes['pillow']:10.2f} {sizes['magick']:7.2f} {sizes['orvane'] / sizes['magick']:8.3f}")


def depth_part(cli, inputs, rounds):
    deep, eight = (os.path.join(inputs, name) for name in DEPTH_INPUTS)
    if not (os.path.exists(deep) and os.path.exists(eight)):
        return
    with tempfile.TemporaryDirectory() as out:
        outputs = {tool: os.path.join(out, tool + ".png") for tool in ("16", "16 at 8", "8-bit file", "magick")}
        tools = {
            "16": [cli, "export", deep, outputs["16"]],
            "16 at 8": [cli, "export", "--depth", "8", deep, outputs["16 at 8"]],
            "8-bit file": [cli, "export", eight, outputs["8-bit file"]],
        }
        run(["/usr/bin/convert", deep + "[0]", outputs["magick"]])  # also warms the page cache
        outcomes, failed = interleaved(tools, rounds, "depth", lambda tool: run(tools[tool]))
        if failed:
            print(f"depth: {', '.join(sorted(failed))} failed", file=sys.stderr)
            return
        median = {tool: statistics.median(wall for wall, _ in runs) for tool, runs in outcomes.items()}
        sizes = {tool: size_of(outputs[tool]) / 1e6 for tool in outputs}
        print(f"\n{'depth':26} {'16-bit s':>9} {'--depth 8':>10} {'8-bit file':>11} {'16/8 same':>10} "
              f"{'16/8 file':>10} {'16-bit MB':>10} {'IM MB':>7} {'ours/IM':>8}")
        print(f"{DEPTH_INPUTS[0]:26} {median['16']:9.3f} {median['16 at 8']:10.3f} {median['8-bit file']:11.3f} "
              f"{median['16'] / median['16 at 8']:10.3f} {median['16'] / median['8-bit file']:10.3f} "
              f"{sizes['16']:10.2f} {sizes['magick']:7.2f} {sizes['16'] / sizes['magick']:8.3f}")


def make_folder(folder):
    """300 PSD files written by ImageMagick, made in parallel, once."""
    if os.path.exists(os.path.join(folder, ".complete")):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shuffler = random.Random(300)
    sides = [16] * 30 + [48] * 30 + [100] * 40 + [256] * 50 + [512] * 50 + [1024] * 60 + [2048] * 30 + [4096] * 10
    modes = [[], ["-colorspace", "Gray"], ["-colorspace", "CMYK"], ["-colorspace", "Lab"], ["-type", "Palette"],
             ["-depth", "16"], ["-colorspace", "Gray", "-depth", "16"], ["-colorspace", "CMYK", "-depth", "16"]]
    jobs = []
    for i, side in enumerate(sides):
        height = max(16, side * shuffler.choice((2, 3, 4)) // 4)
        mode = modes[i % len(modes)]
        path = os.path.join(folder, f"f{i:03d}_{side}.psd")
        # Gradients under noise, as a photograph has both smooth and busy areas.
        jobs.append(["/usr/bin/convert", "-size", f"{side}x{height}", "gradient:#204080-#f0c060",
                     "-attenuate", "0.4", "+noise", "Gaussian", *mode, path])
    running = []
    for command in jobs:
        running.append(subprocess.Popen(command))
        if len(running) >= os.cpu_count():
            running.pop(0).wait()
    for process in running:
        process.wait()
    # A few cut short, as a copy that stopped halfway leaves them.
    for i in range(0, len(sides), 30):
        path = os.path.join(folder, f"f{i:03d}_{sides[i]}.psd")
        with open(path, "r+b") as file:
            file.truncate(os.path.getsize(path) // 2)
    open(os.path.join(folder, ".complete"), "w").close()


def run_any_status(command, cwd):
    """Wall seconds of one run whatever its exit status (some inputs are broken)."""
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False,
                   shell=isinstance(command, str))
    return time.perf_counter() - start


def folder_part(cli, folder, rounds):
    make_folder(folder)
    names = sorted(name for name in os.listdir(folder) if name.endswith(".psd"))
    total = sum(os.path.getsize(os.path.join(folder, name)) for name in names)
    print(f"\nfolder: {len(names)} PSD files, {total / 1e6:.0f} MB, {os.cpu_count()} cores")
    outs = {tool: tempfile.mkdtemp(prefix=f"export-{tool}-") for tool in ("orvane", "mogrify", "xargs")}
    tools = {
        "orvane": [cli, "export", "-q", "-o", outs["orvane"]] + names,
        "mogrify": ["/usr/bin/mogrify", "-path", outs["mogrify"], "-format", "png"] + names,
        "xargs": f"ls *.psd | xargs -P {os.cpu_count()} -I{{}} /usr/bin/convert '{{}}[0]' {outs['xargs']}/{{}}.png",
    }

    def measure(tool):
        for name in os.listdir(outs[tool]):
            os.remove(os.path.join(outs[tool], name))
        return run_any_status(tools[tool], folder)

    for tool in tools:
        measure(tool)  # warms the page cache
    outcomes, _ = interleaved(tools, rounds, "folder", measure)
    median = {tool: statistics.median(runs) for tool, runs in outcomes.items()}
    written = {tool: len(os.listdir(outs[tool])) for tool in outs}
    sizes = {tool: sum(size_of(os.path.join(outs[tool], n)) for n in os.listdir(outs[tool])) / 1e6 for tool in outs}
    print(f"{'tool':10} {'median s':>9} {'files out':>10} {'MB out':>8}")
    for tool in tools:
        print(f"{tool:10} {median[tool]:9.2f} {written[tool]:10} {sizes[tool]:8.1f}")
    print(f"orvane / mogrify {median['orvane'] / median['mogrify']:.3f} (target <= 0.1), "
          f"orvane / xargs convert {median['orvane'] / median['xargs']:.3f} (target <= 0.25)")
    for out in outs.values():
        shutil.rmtree(out, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, inputs = os.path.abspath(sys.argv[1]), sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    folder = sys.argv[4] if len(sys.argv) > 4 else os.path.join(os.path.dirname(build), "bench-folder-300")
    cli = os.path.join(build, "tools", "orvane-cli")
    load = os.getloadavg()[0]
    print(f"{time.strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} cores, load average {load:.1f}, "
          f"{rounds} interleaved rounds, medians")
    if inputs != "-":
        files_part(cli, inputs, rounds)
        depth_part(cli, inputs, rounds)
    if folder != "-":
        folder_part(cli, os.path.abspath(folder), rounds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
