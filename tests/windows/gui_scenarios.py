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
  5. Escape closes the dialog and ends the program.

Results are read back from outside the program: window_probe.exe (run under
Wine too) reads windows, controls and list lines; screenshots of the X
screen give the pixels.

    gui_scenarios.py --exe Orvane.exe --probe window_probe.exe \\
        --wine-run cmake/wine-run --prefix WINEPREFIX --work DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

CONVERT = "/usr/bin/convert"  # ImageMagick itself, not a wrapper on the path
FIXTURE_WIDTH, FIXTURE_HEIGHT = 60, 40
RED, BLUE = (255, 0, 0), (0, 0, 255)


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
        self.app = subprocess.Popen(self.wine(self.args.exe), env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)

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
        # The prefix is made (without a display) before any session starts.
        session.probe("gone", "-", "0", check=False)
        session.end_wine_session()
        session.start_display()
        session.start_app()
        scenario_dialog_appears(session)
        steps.append("the dialog appears")
        scenario_about_from_system_menu(session, "Return")
        scenario_about_from_system_menu(session, "Escape")
        steps.append("the system menu ends with a separator and the About entry; the About box opens and closes")
        scenario_open_fills_list_and_paints(session, fixture)
        steps.append("Open fills the list with six lines and paints the picture")
        scenario_cancel_changes_nothing(session, fixture)
        steps.append("cancelling the open-file dialog changes nothing")
        scenario_failed_load_keeps_the_list(session, session.work)
        steps.append("a file that fails to load shows its path and leaves the list")
        scenario_escape_ends_the_program(session)
        steps.append("Escape ends the program")
    except (Failure, subprocess.CalledProcessError) as failure:
        for step in steps:
            print("ok:", step)
        print("FAILED:", failure)
        return 1
    finally:
        session.stop()
    for step in steps:
        print("ok:", step)
    return 0


if __name__ == "__main__":
    sys.exit(main())
