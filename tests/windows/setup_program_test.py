#!/usr/bin/env python3
"""The Windows setup program, installed and uninstalled silently in a fresh
64-bit Wine prefix: the files it installs, every registry key it writes in
both registry views, thumbnails through the installed providers (the driver
of each build, run against them), then the uninstaller, after which no file
and no key of it may be left: the registry after is the registry before.

The fresh prefix is a copy of one made once per build tree and never
installed into."""

import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

CLSID = "{b2972fca-830d-44d8-9c96-e3400b640a9d}"
HANDLER = "{e357fccd-a995-4576-b01f-234630154e96}"
INSTALL_DIR = r"C:\Program Files\Orvane Setup Test"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"

# What Wine itself changes in its registry between two runs of any program:
# window positions, the processor's and the fonts' caches, timestamps.
VOLATILE_KEYS = re.compile(
    r"^(Software\\Wine\\|Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts|"
    r"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\|"
    r"Hardware\\|System\\CurrentControlSet\\Control\\(Session Manager\\Environment|Class\\)|"
    r"Software\\Microsoft\\Windows\\CurrentVersion\\Fonts|Volatile Environment|"
    r"Software\\Microsoft\\Windows NT\\CurrentVersion\\Perflib)",
    re.IGNORECASE)

failures = []
started = time.monotonic()


def step(text):
    print(f"[{time.monotonic() - started:6.1f} s] {text}", flush=True)


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


class Prefix:
    def __init__(self, wine_run, path):
        self.wine_run = wine_run
        self.path = Path(path).resolve()

    def run(self, *arguments, env=None, check_status=True):
        environment = dict(os.environ)
        environment.update(env or {})
        result = subprocess.run([str(self.wine_run.resolve()), "--win64", str(self.path), *arguments],
                                capture_output=True, text=True, env=environment, timeout=600)
        if check_status and result.returncode != 0:
            raise RuntimeError(f"{arguments} failed ({result.returncode}): {result.stdout}{result.stderr}")
        return result

    def wait(self):
        """Until every Windows process in the prefix has ended and the
        registry is written back to its files."""
        subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=str(self.path)), check=True)

    def drive_c(self, windows_path):
        assert windows_path[:3].upper() == "C:\\"
        return self.path / "drive_c" / Path(*windows_path[3:].split("\\"))

    def export(self, roots):
        """The values under each (key, view) of `roots` as that registry
        view shows them: {view: {(key, name or None): value}}, keys in lower
        case, strings unescaped, DWORDs as numbers. One process for all."""
        files = {}
        commands = []
        for index, (root, view) in enumerate(roots):
            name = f"orvane-export-{index}.reg"
            files.setdefault(view, []).append(self.path / "drive_c" / name)
            commands.append(f"reg export {root} C:\\{name} /reg:{view} /y")
        self.run("cmd", "/c", " & ".join(commands), check_status=False)
        exported = {}
        for view, paths in files.items():
            values = {}
            key = None
            text = ""
            for path in paths:
                if path.exists():  # not where the key is missing
                    text += path.read_bytes().decode("utf-16") + "\n"
                    path.unlink()
            for line in text.splitlines():
                if line.startswith("[") and line.endswith("]"):
                    key = line[1:-1].replace("HKEY_LOCAL_MACHINE", "HKLM", 1).lower()
                    continue
                match = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
                if key is None or not match:
                    continue
                name = None if match.group(1) == "@" else re.sub(r"\\(.)", r"\1", match.group(2))
                data = match.group(3)
                if data.startswith('"'):
                    data = re.sub(r"\\(.)", r"\1", data[1:-1])
                elif data.startswith("dword:"):
                    data = int(data[6:], 16)
                values[(key, name)] = data
            exported[view] = values
        return exported

    def registry(self):
        """Every key and its values, from the prefix's registry files, less
        what Wine changes on its own."""
        self.wait()
        keys = {}
        for hive in ("system.reg", "user.reg"):
            key = None
            lines = (self.path / hive).read_text(encoding="utf-8", errors="replace").splitlines()
            for line in lines:
                if line.startswith("["):
                    name = line[1:line.rindex("]")].replace("\\\\", "\\")
                    key = None if VOLATILE_KEYS.match(name) else (hive, name.lower())
                    if key is not None:
                        keys.setdefault(key, [])
                elif key is not None and line and not line.startswith("#"):
                    # Every NSIS uninstaller runs from a copy of itself in
                    # the temporary folder, which it has Windows delete at
                    # the next boot.
                    if line.startswith('"PendingFileRenameOperations"=') and "~nsu" in line:
                        continue
                    keys[key].append(line)
        return keys

    def files(self):
        skip = ("windows/temp/", "users/", "windows/logs/")
        root = self.path / "drive_c"
        return {str(p.relative_to(root)).lower() for p in root.rglob("*")
                if not any(str(p.relative_to(root)).lower().startswith(s) for s in skip)}


def expected_keys(install_dir, psd_default):
    """(key, value name or None for the default, value, views) for every
    value the setup program writes on 64-bit Windows."""
    classes = r"HKLM\Software\Classes"
    exe = install_dir + r"\Orvane.exe"
    command = f'"{exe}" "%1"'
    keys = [
        (rf"{classes}\CLSID\{CLSID}", None, "Orvane PSD thumbnail provider", (32, 64)),
        (rf"{classes}\CLSID\{CLSID}\InprocServer32", None, install_dir + r"\OrvaneThumbnailProvider.dll", (64,)),
        (rf"{classes}\CLSID\{CLSID}\InprocServer32", None, install_dir + r"\x86\OrvaneThumbnailProvider.dll",
         (32,)),
        (rf"{classes}\CLSID\{CLSID}\InprocServer32", "ThreadingModel", "Apartment", (32, 64)),
        # Shared by both views: reg /reg:32 does not show shared keys under
        # Wine, so the 32-bit driver's registration test reads them from a
        # 32-bit process instead.
        (rf"{classes}\.psd\ShellEx\{HANDLER}", None, CLSID, (64,)),
        (rf"{classes}\SystemFileAssociations\.psd\ShellEx\{HANDLER}", None, CLSID, (64,)),
        (rf"{classes}\Applications\Orvane.exe\SupportedTypes", ".psd", "", (64,)),
        (rf"{classes}\Applications\Orvane.exe\shell\open\command", None, command, (64,)),
        (rf"{classes}\Orvane.psd", None, "Photoshop document", (64,)),
        (rf"{classes}\Orvane.psd\DefaultIcon", None, exe + ",0", (64,)),
        (rf"{classes}\Orvane.psd\shell\open\command", None, command, (64,)),
        (rf"{classes}\.psd\OpenWithProgids", "Orvane.psd", "", (64,)),
        # Ours only where .psd had no default program.
        (rf"{classes}\.psd", None, psd_default or "Orvane.psd", (64,)),
        (UNINSTALL_KEY, "DisplayName", "Orvane", (64,)),
        (UNINSTALL_KEY, "DisplayIcon", exe + ",0", (64,)),
        (UNINSTALL_KEY, "UninstallString", f'"{install_dir}\\uninstall.exe"', (64,)),
        (UNINSTALL_KEY, "QuietUninstallString", f'"{install_dir}\\uninstall.exe" /S', (64,)),
    ]
    return keys


def scenario(args, pristine, other_default, drivers):
    """One install and uninstall in a fresh copy of the pristine prefix,
    where .psd already has another default program or none."""

    prefix = Prefix(args.wine_run, args.work / "prefix")
    shutil.rmtree(prefix.path, ignore_errors=True)
    shutil.copytree(pristine.path, prefix.path, symlinks=True)
    step("fresh prefix" + (f", .psd opened by {other_default}" if other_default else ""))
    if other_default:
        prefix.run("cmd", "/c", rf"reg add HKLM\Software\Classes\.psd /ve /d {other_default} /f & "
                   rf"reg add HKLM\Software\Classes\{other_default}\shell\open\command /ve /d other.exe /f")
    before_registry = prefix.registry()
    before_files = prefix.files()

    # NSIS takes /D= unquoted, spaces and all, as the last argument: through
    # cmd, which hands the line on as it is (wine would quote it).
    setup = subprocess.run(["winepath", "-w", str(args.setup.resolve())], capture_output=True, text=True,
                           env=dict(os.environ, WINEPREFIX=str(prefix.path)), check=True).stdout.strip()
    step("installing")
    prefix.run("cmd", "/c", f"{setup} /S /D={INSTALL_DIR}")
    prefix.wait()

    installed = prefix.drive_c(INSTALL_DIR)
    for name, staged in [("Orvane.exe", "x86/Orvane.exe"), ("orvane-cli.exe", "x86/orvane-cli.exe"),
                         ("OrvaneThumbnailProvider.dll", "x64/OrvaneThumbnailProvider.dll"),
                         ("x86/OrvaneThumbnailProvider.dll", "x86/OrvaneThumbnailProvider.dll")]:
        path = installed / name
        if check(path.is_file(), f"{path} is not installed"):
            check(filecmp.cmp(path, args.staged / staged, shallow=False), f"{path} differs from {staged}")
    check((installed / "uninstall.exe").is_file(), "no uninstaller")
    shortcut = prefix.drive_c(r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Orvane.lnk")
    check(shortcut.is_file(), f"no Start-menu shortcut {shortcut}")

    step("registry")
    exported = prefix.export(sorted({(key, view) for key, _, _, views in expected_keys(INSTALL_DIR, other_default)
                                     for view in views}))
    for key, name, value, views in expected_keys(INSTALL_DIR, other_default):
        for view in views:
            got = exported[view].get((key.lower(), name))
            check(isinstance(got, str) and got.lower() == value.lower(),
                  f"{key} {name or '(Default)'} in the {view}-bit view: {got!r}, not {value!r}")
    check(exported[64].get((UNINSTALL_KEY.lower(), "DisplayVersion")) == args.version, "DisplayVersion")
    size = exported[64].get((UNINSTALL_KEY.lower(), "EstimatedSize"))
    kib = sum(p.stat().st_size for p in installed.rglob("*") if p.is_file()) // 1024
    check(isinstance(size, int) and abs(size - kib) <= 8, f"EstimatedSize {size}, the files take {kib} KiB")

    step("thumbnails")
    # Thumbnails through each installed provider, as Explorer's thumbnail
    # process of its kind would make them.
    for driver, dll in zip(drivers, [INSTALL_DIR + r"\OrvaneThumbnailProvider.dll",
                                         INSTALL_DIR + r"\x86\OrvaneThumbnailProvider.dll"]):
        result = prefix.run(str(driver), "--gtest_filter=ProviderThumbnails.Every*:ProviderRegistration.*",
                            env={"ORVANE_PROVIDER_DLL": dll}, check_status=False)
        check(result.returncode == 0, f"{driver.name} against {dll}:\n{result.stdout[-4000:]}")

    step("uninstalling")
    uninstaller = prefix.drive_c(INSTALL_DIR + r"\uninstall.exe")
    check(uninstaller.is_file(), "no uninstaller to run")
    # QuietUninstallString, as Add/Remove Programs runs it; the uninstaller
    # copies itself away and returns at once: wait for its copy.
    prefix.run(INSTALL_DIR + r"\uninstall.exe", "/S")
    prefix.wait()

    step("comparing")
    after_files = prefix.files()
    check(not installed.exists(), f"{installed} is left")
    for path in sorted(after_files - before_files):
        check(False, f"left behind: C:/{path}")
    after_registry = prefix.registry()
    for key in sorted(set(after_registry) - set(before_registry)):
        check(False, f"key left behind: {key[1]} ({key[0]})")
    for key in sorted(set(before_registry) - set(after_registry)):
        check(False, f"key removed that was there before: {key[1]} ({key[0]})")
    for key in sorted(set(before_registry) & set(after_registry)):
        if before_registry[key] != after_registry[key]:
            check(False, f"values changed: {key[1]}: {before_registry[key]} -> {after_registry[key]}")



def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--setup", required=True, type=Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--staged", required=True, type=Path, help="the folder scripts/package packed from")
    parser.add_argument("--wine-run", required=True, type=Path)
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--driver", action="append", default=[], type=Path,
                        help="a thumbnail provider driver (.exe) to run against the installed DLLs")
    args = parser.parse_args()

    pristine = Prefix(args.wine_run, args.work / "pristine-prefix")
    if not (pristine.path / ".orvane-ready").exists():
        pristine.run("cmd", "/c", "exit")  # wine-run makes the prefix on first use
        pristine.wait()
    # With another program's default for .psd, which must stay, and the
    # thumbnails through both installed providers; then without one.
    scenario(args, pristine, "Other.Viewer.psd", args.driver)
    scenario(args, pristine, None, [])
    if failures:
        print(f"{len(failures)} failures", flush=True)
        return 1
    print("setup program: installed, checked and uninstalled without a trace, twice")
    return 0


if __name__ == "__main__":
    sys.exit(main())
