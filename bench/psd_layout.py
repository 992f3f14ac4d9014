#!/usr/bin/python3
"""How a PSD file is laid out, as far as it decides which decoding path a
load can take: the picture's header, the length of the layer section the
load skips, the image data's compression, and for run-length data how its
rows are written: how many rows end in no-op headers (byte 128) that the
row's byte count includes, how many have other bytes left after the row's
samples, how many run on into the next row, and how many are cut short.

usage: psd_layout.py FILE...     one line per file
"""
import struct
import sys


def layout(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"8BPS" or len(data) < 26:
        return {"path": path, "error": "not a PSD file"}
    version, = struct.unpack(">H", data[4:6])
    channels, height, width, depth, mode = struct.unpack(">HIIHH", data[12:26])
    at = 26
    colour, = struct.unpack(">I", data[at:at + 4])
    at += 4 + colour
    resources, = struct.unpack(">I", data[at:at + 4])
    at += 4 + resources
    layers, = struct.unpack(">I", data[at:at + 4])
    at += 4 + layers
    method, = struct.unpack(">H", data[at:at + 2])
    at += 2
    out = {"path": path, "version": version, "channels": channels, "width": width, "height": height,
           "depth": depth, "mode": mode, "layer_section": layers, "method": method}
    if method != 1:
        out["data"] = len(data) - at
        return out
    rows = channels * height
    counts = struct.unpack(f">{rows}H", data[at:at + 2 * rows])
    at += 2 * rows
    row_bytes = (width * depth + 7) // 8
    trailing_noops = other_leftovers = overrun = short = 0
    for count in counts:
        end = at + count
        produced = 0
        i = at
        while i < end and produced < row_bytes:
            header = data[i]
            i += 1
            if header < 128:
                produced += header + 1
                i += header + 1
            elif header > 128:
                produced += 257 - header
                i += 1
        if produced > row_bytes or i > end:
            overrun += 1
        elif produced < row_bytes:
            short += 1
        elif i < end:
            if all(b == 128 for b in data[i:end]):
                trailing_noops += 1
            else:
                other_leftovers += 1
        at = end
    out.update({"rows": rows, "rows_ending_in_noops": trailing_noops, "rows_with_other_leftovers": other_leftovers,
                "rows_running_on": overrun, "rows_cut_short": short, "data": sum(counts)})
    return out


def describe(info):
    if "error" in info:
        return f"{info['path']}: {info['error']}"
    text = (f"{info['path']}: {info['width']} x {info['height']}, {info['channels']} channels, "
            f"{info['depth']}-bit, mode {info['mode']}, layer section {info['layer_section']} bytes, ")
    if info["method"] != 1:
        return text + f"compression {info['method']}"
    return text + (f"run-length: {info['rows']} rows, {info['rows_ending_in_noops']} end in no-ops, "
                   f"{info['rows_with_other_leftovers']} leave other bytes, {info['rows_running_on']} run on, "
                   f"{info['rows_cut_short']} cut short")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    for path in sys.argv[1:]:
        print(describe(layout(path)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
