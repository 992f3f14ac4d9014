#!/usr/bin/python3
"""The Linux viewer on a real X server (Xvfb, Qt's xcb platform, no window
manager), looked at from outside as a window manager and a user see it:

  1. the main dialog shows centred on the screen, and its hints tell the
     window manager a fixed size and no minimise or maximise box;
  2. the About box shows centred over the main dialog;
  3. Open, with the path of an 8192 x 6144 picture of noise typed into the
     open-file dialog, shows the picture shrunk into the frame with its mean
     colour kept;
  4. Escape ends the program.

Timings go to the log as "measured:" lines, from the program's own paint
timeline (ORVANE_TRACE_LOG): from the open-file dialog's closing to the end
of the paint that shows the picture, and that paint's own time.

    xvfb_scenarios.py --program build/release/app/orvane --work DIR
"""

import argparse
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import time

CONVERT = "/usr/bin/convert"
BIG_WIDTH, BIG_HEIGHT = 8192, 6144
# The frame in client pixels (dialog units 223, 41, 225 x 180 at base units 6 x 13).
FRAME_LEFT, FRAME_TOP, FRAME_WIDTH = 335, 67, 338
# The Open button's centre in client pixels.
OPEN_BUTTON = (48, 22)
MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE = 0x08, 0x10
MWM_DECOR_MINIMIZE, MWM_DECOR_MAXIMIZE = 0x20, 0x40


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Session:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.trace = os.path.join(self.work, "trace.log")
        self.env = dict(os.environ, QT_QPA_PLATFORM="xcb", ORVANE_TRACE_LOG=self.trace)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.xvfb = None
        self.app = None
        self.measured = []

    def start_display(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            display = numbers.readline().strip()
        check(display, "Xvfb gave no display number")
        self.env["DISPLAY"] = ":" + display
        deadline = time.time() + 10
        while self.run(["xdotool", "getdisplaygeometry"], check_result=False).returncode != 0:
            check(time.time() < deadline, "Xvfb did not answer")
            time.sleep(0.05)

    def run(self, command, check_result=True):
        result = subprocess.run(command, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                universal_newlines=True, timeout=60)
        if check_result and result.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(command), result.stderr.strip()))
        return result

    def window(self, name, seconds=20):
        deadline = time.time() + seconds
        while time.time() < deadline:
            found = self.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(name)],
                             check_result=False).stdout.split()
            if found:
                return found[0]
            time.sleep(0.05)
        raise Failure('no window "%s" within %d s' % (name, seconds))

    def gone(self, name, seconds=20):
        deadline = time.time() + seconds
        while self.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(name)],
                       check_result=False).stdout.split():
            check(time.time() < deadline, 'window "%s" still there after %d s' % (name, seconds))
            time.sleep(0.05)

    def geometry(self, window):
        """left, top, width, height of a window on the screen."""
        info = self.run(["xwininfo", "-id", window]).stdout
        value = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                value("Height"))

    def key(self, *keys):
        self.run(["xdotool", "key", "--delay", "60", *keys])

    def screenshot(self, name):
        png = os.path.join(self.work, name + ".png")
        self.run(["import", "-window", "root", png])
        rgb = subprocess.run([CONVERT, png, "-depth", "8", "rgb:-"], check=True, stdout=subprocess.PIPE).stdout
        return png, rgb

    def trace_events(self):
        events = []
        if os.path.exists(self.trace):
            with open(self.trace, encoding="utf-8", errors="replace") as log:
                for line in log:
                    fields = line.rstrip("\n").split(" ", 2)
                    if len(fields) >= 2:
                        events.append((float(fields[0]), fields[1], fields[2] if len(fields) > 2 else ""))
        return events

    def stop(self):
        if self.app is not None and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait()


def write_noise_fixture(path):
    """8192 x 6144 uncompressed RGB of uniform noise; the mean of a sample
    of each channel."""
    generator = random.Random(13)
    planes = [generator.randbytes(BIG_WIDTH * BIG_HEIGHT) for _ in range(3)]
    with open(path, "wb") as out:
        out.write(b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, BIG_HEIGHT, BIG_WIDTH, 8, 3))
        out.write(struct.pack(">IIIH", 0, 0, 0, 0))
        for plane in planes:
            out.write(plane)
    return [sum(plane[::97]) / len(plane[::97]) for plane in planes]


def centre(left, top, width, height):
    return left + width / 2, top + height / 2


def scenario_centred_with_fixed_size_hints(session, main):
    left, top, width, height = session.geometry(main)
    screen = tuple(map(int, session.run(["xdotool", "getdisplaygeometry"]).stdout.split()))
    (x, y), (sx, sy) = centre(left, top, width, height), (screen[0] / 2, screen[1] / 2)
    check(abs(x - sx) <= 1 and abs(y - sy) <= 1,
          "the main dialog at %r is not centred on the %r screen" % ((left, top, width, height), screen))
    hints = session.run(["xprop", "-id", main, "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS"]).stdout
    minimum = re.search(r"minimum size: (\d+) by (\d+)", hints)
    maximum = re.search(r"maximum size: (\d+) by (\d+)", hints)
    check(minimum and maximum and minimum.groups() == maximum.groups() == (str(width), str(height)),
          "the size hints do not fix the size at %d x %d:\n%s" % (width, height, hints))
    motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)", hints)
    check(motif, "no Motif hints:\n" + hints)
    flags, functions, decorations = (int(v, 16) for v in motif.group(1).split(",")[:3])
    check(flags & 1 and not functions & (MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE),
          "the Motif hints offer minimise or maximise: %s" % motif.group(1))
    check(flags & 2 and not decorations & (MWM_DECOR_MINIMIZE | MWM_DECOR_MAXIMIZE),
          "the Motif hints ask for a minimise or maximise box: %s" % motif.group(1))


def scenario_about_box_centred(session, main):
    session.run(["xdotool", "windowfocus", "--sync", main], check_result=False)
    session.key("alt+space")
    time.sleep(0.3)
    session.key("a")
    about = session.window("About Orvane", 10)
    (x, y), (mx, my) = centre(*session.geometry(about)), centre(*session.geometry(main))
    check(abs(x - mx) <= 1 and abs(y - my) <= 1, "the About box is not centred over the main dialog")
    session.key("Escape")
    session.gone("About Orvane")


def scenario_big_noise_picture(session, main, path, means):
    session.run(["xdotool", "mousemove", "--window", main, str(OPEN_BUTTON[0]), str(OPEN_BUTTON[1]),
                 "click", "1"])
    files = session.window("Open", 20)
    session.run(["xdotool", "windowfocus", "--sync", files], check_result=False)
    time.sleep(0.3)
    session.run(["xdotool", "type", "--delay", "10", path])
    session.key("Return")
    session.gone("Open")
    # Once the picture's paint has ended and nothing else comes for a while.
    deadline = time.time() + 60
    while True:
        events = session.trace_events()
        closed = [at for at, event, _ in events if event == "open-file-dialog-closed"]
        paints = [(at, event) for at, event, window in events if window == "Orvane" and closed and at > closed[-1]]
        if paints and paints[-1][1] == "paint-end" and time.monotonic() * 1000 - paints[-1][0] > 1000:
            break
        check(time.time() < deadline, "no paint of the picture after the open-file dialog closed")
        time.sleep(0.2)
    begin = [at for at, event in paints if event == "paint-begin"][-1]
    session.measured.append("8192 x 6144 RGB, open-file dialog closed to picture shown: %.0f ms" %
                            (paints[-1][0] - closed[-1]))
    session.measured.append("8192 x 6144 RGB, paint of the picture after its load: %.1f ms" % (paints[-1][0] - begin))
    left, top, _, _ = session.geometry(main)
    png, rgb = session.screenshot("noise-picture")
    width = 1024
    height = FRAME_WIDTH * BIG_HEIGHT // BIG_WIDTH
    totals, count = [0, 0, 0], 0
    for y in range(top + FRAME_TOP + 1, top + FRAME_TOP + height - 1):
        row = (y * width + left + FRAME_LEFT + 1) * 3
        for channel in range(3):
            totals[channel] += sum(rgb[row + channel:row + 3 * (FRAME_WIDTH - 2):3])
        count += FRAME_WIDTH - 2
    shown = [total / count for total in totals]
    check(all(abs(shown[c] - means[c]) <= 3 for c in range(3)),
          "the shrunk noise averages %r on screen, the picture %r (%s)" % (shown, means, png))
    session.measured.append("8192 x 6144 noise, mean colour on screen %s against %s in the picture" %
                            (", ".join("%.1f" % v for v in shown), ", ".join("%.1f" % v for v in means)))
    # The About box over the picture, closed again: the window keeps what
    # was painted, so no repaint may be asked for; what came is logged.
    shown_at = max(at for at, _, _ in session.trace_events())
    scenario_about_box_centred(session, main)
    time.sleep(1.0)
    repaints, begin = [], None
    for at, event, window in session.trace_events():
        if window == "Orvane" and at > shown_at:
            if event == "paint-begin":
                begin = at
            elif event == "paint-end" and begin is not None:
                repaints.append(at - begin)
    session.measured.append("8192 x 6144 RGB, repaint after the About box closed: %s" %
                            ("%.1f ms" % repaints[-1] if repaints else
                             "none asked for (the window keeps its painted pixels)"))


def scenario_escape_ends_the_program(session, main):
    session.run(["xdotool", "windowfocus", "--sync", main], check_result=False)
    session.key("Escape")
    try:
        check(session.app.wait(timeout=15) == 0, "the program ended with a failure")
    except subprocess.TimeoutExpired:
        raise Failure("Escape did not end the program")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    session = Session(args)
    steps = []
    try:
        noise = os.path.join(session.work, "noise-8192x6144.psd")
        means = write_noise_fixture(noise)
        session.start_display()
        session.app = subprocess.Popen([args.program], env=session.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        main_window = session.window("Orvane")
        time.sleep(0.5)
        scenario_centred_with_fixed_size_hints(session, main_window)
        steps.append("the main dialog is centred; its hints fix its size and offer no minimise or maximise")
        scenario_about_box_centred(session, main_window)
        steps.append("the About box is centred over the main dialog")
        scenario_big_noise_picture(session, main_window, noise, means)
        steps.append("an 8192 x 6144 noise picture keeps its mean colour")
        scenario_escape_ends_the_program(session, main_window)
        steps.append("Escape ends the program")
    except (Failure, subprocess.CalledProcessError, subprocess.TimeoutExpired) as failure:
        for step in steps:
            print("ok:", step)
        for line in session.measured:
            print("measured:", line)
        print("FAILED:", failure)
        return 1
    finally:
        session.stop()
    for step in steps:
        print("ok:", step)
    for line in session.measured:
        print("measured:", line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
