#!/usr/bin/python3
"""The viewer's GUI scenarios, run against Orvane.exe under Wine inside Xvfb
and driven from the keyboard as a user would drive it:

  1. the main dialog appears;
  2. its system menu ends with a separator and the About entry, which opens
     the About box, and OK or Escape close it again;
  3. Open, with a fixture's path typed into the open-file dialog, fills the
     list with the six lines and paints the picture, proportions kept;
  4. cancelling the open-file dialog changes nothing; a file that fails to
     load shows its path in the file name field and leaves the list;
  5. both dialogs are centred: the main dialog on the work area, the About
     box over the main dialog;
  6. an 8192 x 6144 picture of noise, shrunk into the frame, keeps its mean
     colour; a 4000 x 10 banner shows;
  7. files dropped on the dialog (WM_DROPFILES, posted by the probe) open the
     first of them;
  8. Escape closes the dialog and ends the program.

Timings go to the log as "measured:" lines, from the program's own paint
timeline (ORVANE_TRACE_LOG): the time from the open-file dialog's closing to
the end of the paint that shows the 8192 x 6144 picture, and the time of a
repaint of that picture once the About box has closed.

Results are read back from outside the program: window_probe.exe (run under
Wine too) reads windows, controls and list lines; screenshots of the X
screen give the pixels.

    gui_scenarios.py --exe Orvane.exe --probe window_probe.exe \\
        --wine-run cmake/wine-run --prefix WINEPREFIX --work DIR
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

CONVERT = "/usr/bin/convert"  # ImageMagick itself, not a wrapper on the path
FIXTURE_WIDTH, FIXTURE_HEIGHT = 60, 40
RED, BLUE = (255, 0, 0), (0, 0, 255)
BIG_WIDTH, BIG_HEIGHT = 8192, 6144
BANNER = (200, 30, 40)


class Failure(Exception):
    pass


class Session:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.env = dict(os.environ)
        self.xvfb = None
        self.app = None
        self.shots = 0
        self.trace = os.path.join(self.work, "trace.log")
        self.measured = []

    # -- the X server ------------------------------------------------------
    def start_display(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            display = numbers.readline().strip()
        if not display:
            raise Failure("Xvfb gave no display number")
        self.env["DISPLAY"] = ":" + display
        deadline = time.time() + 10
        while subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            if time.time() > deadline:
                raise Failure("Xvfb did not answer")
            time.sleep(0.05)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "60", *keys], env=self.env, check=True)

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--delay", "30", text], env=self.env, check=True)

    def screenshot(self, name):
        """The whole screen as (width, height, rgb bytes); kept as a PNG too."""
        self.shots += 1
        png = os.path.join(self.work, "%02d-%s.png" % (self.shots, name))
        subprocess.run(["import", "-window", "root", png], env=self.env, check=True)
        ppm = subprocess.run([CONVERT, png, "-depth", "8", "ppm:-"], check=True,
                             stdout=subprocess.PIPE).stdout
        # P6 header: magic, width, height, maximum, then the pixels.
        fields, offset = [], 0
        while len(fields) < 4:
            while ppm[offset:offset + 1].isspace():
                offset += 1
            end = offset
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[offset:end])
            offset = end
        width, height = int(fields[1]), int(fields[2])
        return Picture(width, height, ppm[offset + 1:], png)

    # -- the program and the probe -----------------------------------------
    def wine(self, program, *arguments, **options):
        return [self.args.wine_run, self.args.prefix, program, *arguments]

    def probe(self, *arguments, check=True):
        # Output goes through files, not pipes: a Wine process may leave the
        # wineserver running, holding a pipe open long after it has exited.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                code = subprocess.run(self.wine(self.args.probe, *arguments), env=self.env, stdout=out,
                                      stderr=err, timeout=60).returncode
            except subprocess.TimeoutExpired:
                raise Failure("window_probe %s did not return" % " ".join(arguments))
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(arguments, code, out.read().decode("utf-8", "replace"),
                                                 err.read().decode("utf-8", "replace"))
        if check and result.returncode != 0:
            raise Failure("window_probe %s failed: %s" % (" ".join(arguments), result.stderr.strip()))
        return result

    def wait_window(self, caption, seconds=20):
        if self.probe("wait", caption, str(seconds), check=False).returncode != 0:
            raise Failure('no window "%s" within %d s' % (caption, seconds))

    def wait_gone(self, caption, seconds=10):
        if self.probe("gone", caption, str(seconds), check=False).returncode != 0:
            raise Failure('window "%s" still there after %d s' % (caption, seconds))

    def lines(self, *arguments):
        return self.probe(*arguments).stdout.replace("\r", "").splitlines()

    def end_wine_session(self):
        """Waits until the prefix's wineserver has ended. Its session keeps the
        display it started with, so a session left by a test without a
        display must end before the program starts on Xvfb, and this one must
        end before Xvfb does."""
        env = dict(self.env, WINEPREFIX=self.args.prefix)
        try:
            subprocess.run(["wineserver", "-w"], env=env, timeout=30)
        except subprocess.TimeoutExpired:
            subprocess.run(["wineserver", "-k"], env=env, timeout=30)

    def start_app(self):
        env = dict(self.env, ORVANE_TRACE_LOG=windows_path(self.trace))
        self.app = subprocess.Popen(self.wine(self.args.exe), env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)

    def trace_events(self):
        """The program's timeline so far: (milliseconds, event, caption)."""
        events = []
        if os.path.exists(self.trace):
            with open(self.trace, encoding="utf-8", errors="replace") as log:
                for line in log:
                    fields = line.rstrip("\r\n").split(" ", 2)
                    if len(fields) >= 2:
                        events.append((float(fields[0]), fields[1], fields[2] if len(fields) > 2 else ""))
        return events

    def paints(self, caption, since=None):
        """The paints of a window as (begin, end) milliseconds, after `since`."""
        paints, begin = [], None
        for at, event, window in self.trace_events():
            if window != caption or (since is not None and at < since):
                continue
            if event == "paint-begin":
                begin = at
            elif event == "paint-end" and begin is not None:
                paints.append((begin, at))
                begin = None
        return paints

    def last_dialog_close(self):
        closes = [at for at, event, _ in self.trace_events() if event == "open-file-dialog-closed"]
        return closes[-1] if closes else None

    def measure(self, text):
        self.measured.append(text)

    def stop(self):
        if self.app is not None and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        self.end_wine_session()
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait()


class Picture:
    def __init__(self, width, height, pixels, path):
        self.width, self.height, self.pixels, self.path = width, height, pixels, path

    def at(self, x, y):
        offset = 3 * (y * self.width + x)
        return tuple(self.pixels[offset:offset + 3])

    def differs(self, other, x, y):
        return self.at(x, y) != other.at(x, y)


def check(condition, message, *pictures):
    if not condition:
        shown = "".join("\n  screenshot: " + picture.path for picture in pictures)
        raise Failure(message + shown)


def write_rgb_psd(path, width, height, planes):
    """An uncompressed 8-bit RGB PSD file: header, empty colour data, no
    resources, no layers, then the three planes."""
    with open(path, "wb") as out:
        out.write(b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, height, width, 8, 3))
        out.write(struct.pack(">III", 0, 0, 0))
        out.write(struct.pack(">H", 0))
        for plane in planes:
            out.write(plane)


def make_noise_fixture(work):
    """8192 x 6144 RGB of uniform noise, raw; returns the path and the mean
    of each channel."""
    path = os.path.join(work, "noise-8192x6144.psd")
    generator = random.Random(13)
    planes = [generator.randbytes(BIG_WIDTH * BIG_HEIGHT) for _ in range(3)]
    # The mean of a sample of each plane: every 97th byte.
    means = [sum(plane[::97]) / len(plane[::97]) for plane in planes]
    write_rgb_psd(path, BIG_WIDTH, BIG_HEIGHT, planes)
    return path, means


def make_banner_fixture(work):
    """4000 x 10 of one colour: shrunk to 338 x 0.8 pixels by the frame."""
    path = os.path.join(work, "banner-4000x10.psd")
    write_rgb_psd(path, 4000, 10, [bytes([channel]) * 40000 for channel in BANNER])
    return path


def make_fixture(work):
    """A 60 x 40 RGB file by ImageMagick: left half red, right half blue."""
    path = os.path.join(work, "fixture.psd")
    half = "%dx%d" % (FIXTURE_WIDTH // 2, FIXTURE_HEIGHT)
    subprocess.run([CONVERT, "-size", half, "xc:red", "-size", half, "xc:blue", "+append", "-depth", "8",
                    "-density", "72", "-units", "PixelsPerInch", "-compress", "RLE", path], check=True)
    return path


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def scenario_dialog_appears(session):
    session.wait_window("Orvane")
    left, top, right, bottom = map(int, session.lines("client", "Orvane")[0].split())
    shot = session.screenshot("dialog")
    # The client area is drawn: not the black of the empty X screen.
    centre = shot.at((left + right) // 2, (top + bottom) // 2)
    check(centre != (0, 0, 0), "the dialog's client area is not painted", shot)
    return left, top, right, bottom


def wait_for_change(session, reference, name, seconds=10):
    """The first screenshot that differs from `reference` near the dialog's
    top-left corner, where the system menu opens, taken once drawing has
    settled; None if nothing changes."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        time.sleep(0.2)
        shot = session.screenshot(name)
        if any(reference.differs(shot, x, y) for y in range(0, min(shot.height, 400), 3)
               for x in range(0, min(shot.width, 300), 3)):
            time.sleep(0.3)
            return session.screenshot(name)
    return None


def scenario_about_from_system_menu(session, closing_key):
    """Alt+Space opens the system menu with its first entry chosen; Up wraps
    to the last entry. The rows that change between the two screenshots are
    the two highlighted entries; just above the lower one lies a separator."""
    before = session.screenshot("no-menu")
    session.key("alt+space")
    first = wait_for_change(session, before, "system-menu")
    check(first is not None, "Alt+Space opened no system menu", before)
    session.key("Up")
    last = wait_for_change(session, first, "system-menu-last-entry")
    check(last is not None, "Up moved nowhere in the system menu", first)
    changed = [y for y in range(last.height)
               if any(first.differs(last, x, y) for x in range(0, min(last.width, 400), 2))]
    check(changed, "Up changed no entry of the system menu", first, last)
    # The lower band of changed rows is the last entry.
    bands, start = [], changed[0]
    for previous, row in zip(changed, changed[1:] + [None]):
        if row is None or row != previous + 1:
            bands.append((start, previous))
            start = row
    check(len(bands) >= 2, "the highlight did not move from one entry to another", first, last)
    entry_top, entry_bottom = bands[-1]
    columns = [x for x in range(0, min(last.width, 400))
               if any(first.differs(last, x, y) for y in range(entry_top, entry_bottom + 1))]
    entry_left, entry_right = columns[0], columns[-1]
    # A separator: a row above the entry drawn in one colour, unlike the
    # menu's background, across the entry's width.
    background = last.at(entry_left + 2, entry_top - 1)
    separator = False
    for y in range(max(0, entry_top - 12), entry_top):
        row = {last.at(x, y) for x in range(entry_left + 6, entry_right - 6)}
        if len(row) == 1 and row != {background}:
            separator = True
    check(separator, "no separator just above the system menu's last entry", last)
    session.key("Return")
    session.wait_window("About Orvane", 10)
    about = session.screenshot("about-box")
    session.key(closing_key)
    session.wait_gone("About Orvane")
    return about


def open_file_dialog(session):
    """Tabs from the focused control to Open, as a user would, and presses it."""
    for _ in range(8):
        if session.lines("focus", "Orvane")[0] == "1002":
            break
        session.key("Tab")
    check(session.lines("focus", "Orvane")[0] == "1002", "Tab never reached the Open button")
    session.key("space")
    session.wait_window("Open", 20)
    # Typing starts once the open-file dialog has given a control the focus.
    deadline = time.time() + 20
    while session.probe("focus", "Open", check=False).returncode != 0:
        check(time.time() < deadline, "the open-file dialog never took the focus")
        time.sleep(0.2)


def choose_file(session, path):
    open_file_dialog(session)
    session.type_text(windows_path(path))
    session.key("Return")
    session.wait_gone("Open", 20)
    time.sleep(0.5)


FIXTURE_LINES = ["Bits/pixel = 8", "nWidth(pixels) = %d" % FIXTURE_WIDTH, "nHeight(pixels) = %d" % FIXTURE_HEIGHT,
                 "---", "Horizontal Pixels/inch = 72", "Vertical Pixels/inch = 72"]


def scenario_open_fills_list_and_paints(session, fixture):
    choose_file(session, fixture)
    expected = FIXTURE_LINES
    lines = session.lines("list", "Orvane", "1008")
    check(lines == expected, "the list holds %r, not %r" % (lines, expected))
    name = session.lines("text", "Orvane", "1005")
    check(name == [windows_path(fixture)], "the file name field holds %r" % name)
    # The picture: frame-wide, as high as the proportions say, from the
    # frame's top-left corner.
    left, top, right, bottom = map(int, session.lines("rect", "Orvane", "1007")[0].split())
    width = right - left
    height = width * FIXTURE_HEIGHT // FIXTURE_WIDTH
    shot = session.screenshot("picture")
    middle = top + height // 2
    for x, colour in ((left + width // 4, RED), (left + 3 * width // 4, BLUE), (left + 1, RED),
                      (right - 2, BLUE)):
        check(shot.at(x, middle) == colour, "the picture at %d,%d is %r, not %r" %
              (x, middle, shot.at(x, middle), colour), shot)
    check(shot.at(left + width // 4, top + height - 2) == RED, "the picture is shorter than %d" % height, shot)
    below = shot.at(left + width // 4, top + height + 2)
    check(below not in (RED, BLUE), "the picture reaches below %d rows" % height, shot)


def log_list_text_widths(session):
    """The list's lines in the dialog font as this system measures them,
    for comparison with the Linux program's."""
    for line in session.lines("textwidth", "MS Shell Dlg", "8", *FIXTURE_LINES):
        width, face, text = line.split("\t", 2)
        session.measure('"%s" in "MS Shell Dlg" 8 pt (%s): %s px' % (text, face, width))


def scenario_cancel_changes_nothing(session, fixture):
    open_file_dialog(session)
    session.key("Escape")
    session.wait_gone("Open", 20)
    check(session.lines("text", "Orvane", "1005") == [windows_path(fixture)],
          "cancelling the open-file dialog changed the file name field")
    check(session.lines("list", "Orvane", "1008") == FIXTURE_LINES, "cancelling the open-file dialog changed the list")


def scenario_failed_load_keeps_the_list(session, work):
    """A file that is no PSD file: its path shows, the earlier lines stay."""
    other = os.path.join(work, "not-a-picture.psd")
    with open(other, "wb") as out:
        out.write(b"This is not a Photoshop document.\n")
    choose_file(session, other)
    check(session.lines("text", "Orvane", "1005") == [windows_path(other)],
          "the file name field does not show the file that failed to load")
    check(session.lines("list", "Orvane", "1008") == FIXTURE_LINES, "a failed load changed the list")


def centre(rect):
    left, top, right, bottom = rect
    return (left + right) / 2, (top + bottom) / 2


def window_rect(session, caption):
    return tuple(map(int, session.lines("window", caption)[0].split()))


def check_centred(rect, over, what):
    (x, y), (ox, oy) = centre(rect), centre(over)
    check(abs(x - ox) <= 1 and abs(y - oy) <= 1, "%s at %r is not centred over %r" % (what, rect, over))


def scenario_main_dialog_centred(session):
    work = tuple(map(int, session.lines("workarea", "Orvane")[0].split()))
    check_centred(window_rect(session, "Orvane"), work, "the main dialog")


def open_about_box(session):
    """Alt+Space, then Up to the last entry (About) and Return."""
    session.key("alt+space")
    time.sleep(0.5)
    session.key("Up", "Return")
    session.wait_window("About Orvane", 10)


def scenario_about_box_centred(session):
    open_about_box(session)
    check_centred(window_rect(session, "About Orvane"), window_rect(session, "Orvane"), "the About box")
    session.key("Escape")
    session.wait_gone("About Orvane")


def frame_mean(shot, left, top, width, height):
    """The mean colour inside the frame's outline over the picture."""
    totals, count = [0, 0, 0], 0
    for y in range(top + 1, top + height - 1):
        for x in range(left + 1, left + width - 1):
            pixel = shot.at(x, y)
            for channel in range(3):
                totals[channel] += pixel[channel]
            count += 1
    return [total / count for total in totals]


def scenario_big_noise_picture(session, path, means):
    """Opens the 8192 x 6144 noise: the shrunk picture keeps the mean
    colour, and the times are logged."""
    choose_file(session, path)
    # For the record: what shows while the load runs. (Wine paints the
    # field before the load but hands the pixels to the X server only once
    # the program is back in its message loop.)
    session.screenshot("during-the-load")
    # The probe's messages wait until the program is free again: the load
    # has ended once the list answers.
    lines = session.lines("list", "Orvane", "1008")
    check(lines[1:3] == ["nWidth(pixels) = %d" % BIG_WIDTH, "nHeight(pixels) = %d" % BIG_HEIGHT],
          "the list after the big picture holds %r" % lines)
    time.sleep(1.0)
    closed = session.last_dialog_close()
    check(closed is not None, "the program's timeline has no end of the open-file dialog")
    paints = session.paints("Orvane", since=closed)
    check(paints, "no paint after the open-file dialog closed")
    session.measure("8192 x 6144 RGB, open-file dialog closed to picture shown: %.0f ms" %
                    (paints[-1][1] - closed))
    session.measure("8192 x 6144 RGB, paint of the picture after its load: %.1f ms" %
                    (paints[-1][1] - paints[-1][0]))
    left, top, right, bottom = map(int, session.lines("rect", "Orvane", "1007")[0].split())
    width = right - left
    height = width * BIG_HEIGHT // BIG_WIDTH
    shot = session.screenshot("noise-picture")
    shown = frame_mean(shot, left, top, width, height)
    for channel in range(3):
        check(abs(shown[channel] - means[channel]) <= 3,
              "the shrunk noise averages %r on screen, the picture %r" % (shown, means), shot)
    session.measure("8192 x 6144 noise, mean colour on screen %s against %s in the picture" %
                    (", ".join("%.1f" % v for v in shown), ", ".join("%.1f" % v for v in means)))
    # A repaint of the picture: the About box over it, closed again. Wine
    # keeps the pixels it covered and asks for no repaint; the probe then
    # invalidates the dialog, as a system that does not keep them would.
    open_about_box(session)
    time.sleep(0.5)
    about_shown = max(at for at, _, _ in session.trace_events())
    session.key("Escape")
    session.wait_gone("About Orvane")
    time.sleep(1.0)
    asked = session.paints("Orvane", since=about_shown)
    if not asked:
        session.probe("invalidate", "Orvane")
        time.sleep(1.0)
    repaints = session.paints("Orvane", since=about_shown)
    check(repaints, "no repaint of the picture after the About box closed")
    session.measure("8192 x 6144 RGB, repaint after the About box closed (%s): %.1f ms" %
                    ("asked for by the system" if asked else "asked for by the probe",
                     repaints[-1][1] - repaints[-1][0]))


def scenario_banner_shows(session, path):
    choose_file(session, path)
    left, top, right, bottom = map(int, session.lines("rect", "Orvane", "1007")[0].split())
    shot = session.screenshot("banner")
    # The first row lies under the frame's outline; the second shows it.
    row = [shot.at(x, top + 1) for x in range(left + 2, right - 2, 7)]
    check(all(pixel == BANNER for pixel in row), "no banner just inside the frame's top edge", shot)
    check(shot.at(left + 100, top + 3) != BANNER, "the banner is more than two rows high", shot)


def scenario_drop_opens_the_first_file(session, fixture, other):
    left, top, right, bottom = map(int, session.lines("client", "Orvane")[0].split())
    session.probe("drop", "Orvane", "500", "200", windows_path(fixture), windows_path(other))
    deadline = time.time() + 20
    while session.lines("text", "Orvane", "1005") != [windows_path(fixture)]:
        check(time.time() < deadline, "the dropped file's path never showed")
        time.sleep(0.2)
    check(session.lines("list", "Orvane", "1008") == FIXTURE_LINES, "the dropped file did not fill the list")


def scenario_escape_ends_the_program(session):
    session.key("Escape")
    try:
        session.app.wait(timeout=15)
    except subprocess.TimeoutExpired:
        raise Failure("Escape did not end the program")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--exe", "--probe", "--wine-run", "--prefix", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    session = Session(args)
    steps = []
    try:
        fixture = make_fixture(session.work)
        noise, noise_means = make_noise_fixture(session.work)
        banner = make_banner_fixture(session.work)
        # The prefix is made (without a display) before any session starts.
        session.probe("gone", "-", "0", check=False)
        session.end_wine_session()
        session.start_display()
        session.start_app()
        scenario_dialog_appears(session)
        steps.append("the dialog appears")
        scenario_main_dialog_centred(session)
        scenario_about_box_centred(session)
        steps.append("the main dialog is centred on the work area, the About box over the main dialog")
        scenario_about_from_system_menu(session, "Return")
        scenario_about_from_system_menu(session, "Escape")
        steps.append("the system menu ends with a separator and the About entry; the About box opens and closes")
        scenario_open_fills_list_and_paints(session, fixture)
        steps.append("Open fills the list with six lines and paints the picture")
        log_list_text_widths(session)
        scenario_cancel_changes_nothing(session, fixture)
        steps.append("cancelling the open-file dialog changes nothing")
        scenario_failed_load_keeps_the_list(session, session.work)
        steps.append("a file that fails to load shows its path and leaves the list")
        scenario_big_noise_picture(session, noise, noise_means)
        steps.append("an 8192 x 6144 noise picture keeps its mean colour")
        scenario_banner_shows(session, banner)
        steps.append("a 4000 x 10 banner shows just inside the frame")
        scenario_drop_opens_the_first_file(session, fixture, banner)
        steps.append("two files dropped on the dialog open the first")
        scenario_escape_ends_the_program(session)
        steps.append("Escape ends the program")
    except (Failure, subprocess.CalledProcessError) as failure:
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
