#!/usr/bin/env python3
"""The Windows setup program, installed and uninstalled silently in fresh
64-bit Wine prefixes, for every user (HKEY_LOCAL_MACHINE) and for the
current user alone (HKEY_CURRENT_USER), with the default components and with
chosen ones: the files it installs, every registry key it writes in both
registry views and none it should not, PATH with orvane-cli found on it by
cmd, thumbnails through the installed providers (the driver of each build,
run against them), Add/Remove Programs' entry, Orvane's icon on the setup
program and the uninstaller, then the uninstaller, after
which no file and no key of it may be left: the registry after is the
registry before, PATH included.

Wine 8 differs from Windows in two ways that shape the per-user case: its
HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE's classes alone (Windows lays the
user's over them), so COM does not find a class registered for one user and
the providers' driver cannot run there; and its HKEY_CURRENT_USER\Software\
Classes\CLSID is one key for both registry views (Windows keeps a 32-bit
one), so the class names the 64-bit DLL, which registers last.

The fresh prefix is a copy of one made once per build tree and never
installed into."""

import argparse
import filecmp
import os
import re
import shutil
import struct
import subprocess
import sys
import time
from pathlib import Path

CLSID = "{b2972fca-830d-44d8-9c96-e3400b640a9d}"
HANDLER = "{e357fccd-a995-4576-b01f-234630154e96}"
INSTALL_DIR = r"C:\Program Files\Orvane Setup Test"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"
PUBLISHER = "The Orvane developers"
MACHINE_ENVIRONMENT = r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
USER_ENVIRONMENT = r"HKCU\Environment"
# What the setup program installs when it is not told: every component but
# PATH. The WIC decoder is for every user only: a current-user installation
# leaves it out, chosen or not.
DEFAULT_COMPONENTS = frozenset({"thumbnails", "wic", "openwith"})
MACHINE_ONLY_COMPONENTS = frozenset({"wic"})
DECODER_CLSID = "{1214140a-9939-48e1-b34b-caa120cba9db}"
PROPERTY_HANDLER_CLSID = "{e37b8ba8-5360-4cb4-8b00-b540b48b3180}"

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


def icon_images(path):
    """The images of a PE file's icons (RT_ICON resources), as bytes."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)
    table = optional + optional_size
    base = None
    for index in range(sections):
        entry = table + 40 * index
        size, rva, _, raw = struct.unpack_from("<IIII", data, entry + 8)
        if rva <= resource_rva < rva + max(size, 1):
            base, section_rva = raw + (resource_rva - rva), rva
            section_raw = raw
    if base is None:
        return []

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for index in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * index)
            yield name, target

    images = []
    for type_id, type_target in entries(0):
        if type_id != 3 or not type_target & 0x80000000:  # RT_ICON
            continue
        for _, name_target in entries(type_target & 0x7FFFFFFF):
            for _, language_target in entries(name_target & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + language_target)
                start = section_raw + (rva - section_rva)
                images.append(data[start:start + size])
    return images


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
                    key = line[1:-1].replace("HKEY_LOCAL_MACHINE", "HKLM", 1)
                    key = key.replace("HKEY_CURRENT_USER", "HKCU", 1).lower()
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

    def path_value(self, key):
        """PATH under `key` as (type, value), or None where there is none."""
        result = self.run("reg", "query", key, "/v", "Path", check_status=False)
        for line in result.stdout.splitlines():
            match = re.match(r"^\s+Path\s+(REG_\w+)\s+(.*?)\s*$", line, re.IGNORECASE)
            if match:
                return match.group(1), match.group(2)
        return None

    def files(self):
        skip = ("windows/temp/", "users/", "windows/logs/")
        root = self.path / "drive_c"
        return {str(p.relative_to(root)).lower() for p in root.rglob("*")
                if not any(str(p.relative_to(root)).lower().startswith(s) for s in skip)}


def expected_keys(install_dir, psd_default, root, components):
    """(key, value name or None for the default, value, views) for every
    value the setup program writes on 64-bit Windows, under root (HKLM for
    every user, HKCU for one), with those components."""
    classes = rf"{root}\Software\Classes"
    uninstall = rf"{root}\{UNINSTALL_KEY}"
    exe = install_dir + r"\Orvane.exe"
    command = f'"{exe}" "%1"'
    mode = " /CurrentUser" if root == "HKCU" else ""
    keys = []
    if "thumbnails" in components:
        # One class key for both views in Wine's HKCU: the 64-bit DLL's.
        dll32 = install_dir + (r"\x86\OrvaneThumbnailProvider.dll" if root == "HKLM" else
                               r"\OrvaneThumbnailProvider.dll")
        keys += [
            (rf"{classes}\CLSID\{CLSID}", None, "Orvane PSD thumbnail provider", (32, 64)),
            (rf"{classes}\CLSID\{CLSID}\InprocServer32", None, install_dir + r"\OrvaneThumbnailProvider.dll",
             (64,)),
            (rf"{classes}\CLSID\{CLSID}\InprocServer32", None, dll32, (32,)),
            (rf"{classes}\CLSID\{CLSID}\InprocServer32", "ThreadingModel", "Apartment", (32, 64)),
            # Shared by both views: reg /reg:32 does not show shared keys
            # under Wine, so the 32-bit driver's registration test reads
            # them from a 32-bit process instead.
            (rf"{classes}\.psd\ShellEx\{HANDLER}", None, CLSID, (64,)),
            (rf"{classes}\SystemFileAssociations\.psd\ShellEx\{HANDLER}", None, CLSID, (64,)),
        ]
    if "wic" in components:
        keys += [
            (rf"{classes}\CLSID\{DECODER_CLSID}\InprocServer32", None, install_dir + r"\OrvaneWicDecoder.dll",
             (64,)),
            (rf"{classes}\CLSID\{DECODER_CLSID}\InprocServer32", None, install_dir + r"\x86\OrvaneWicDecoder.dll",
             (32,)),
            (rf"{classes}\CLSID\{DECODER_CLSID}", "ContainerFormat", "{213f8f0d-8134-4ae1-92ec-ead602416580}",
             (32, 64)),
            (rf"{classes}\CLSID\{{7ed96837-96f0-4812-b211-f13c24117ed3}}\Instance\{DECODER_CLSID}", "CLSID",
             DECODER_CLSID, (32, 64)),
            (rf"{root}\Software\Microsoft\Windows\CurrentVersion\PropertySystem\PropertyHandlers\.psd", None,
             PROPERTY_HANDLER_CLSID, (64,)),
            (rf"{classes}\SystemFileAssociations\.psd\ShellEx\{{8895b1c6-b41f-4c1c-a562-0d564250836f}}", None,
             "{ffe2a43c-56b9-4bf5-9a79-cc6d4285608a}", (64,)),
        ]
    if "openwith" in components:
        keys += [
            (rf"{classes}\Applications\Orvane.exe\SupportedTypes", ".psd", "", (64,)),
            (rf"{classes}\Applications\Orvane.exe\shell\open\command", None, command, (64,)),
            (rf"{classes}\Orvane.psd", None, "Photoshop document", (64,)),
            (rf"{classes}\Orvane.psd\DefaultIcon", None, exe + ",0", (64,)),
            (rf"{classes}\Orvane.psd\shell\open\command", None, command, (64,)),
            (rf"{classes}\.psd\OpenWithProgids", "Orvane.psd", "", (64,)),
        ]
        if not psd_default:
            # Ours only where .psd had no default program.
            keys.append((rf"{classes}\.psd", None, "Orvane.psd", (64,)))
    keys += [
        (uninstall, "DisplayName", "Orvane", (64,)),
        (uninstall, "Publisher", PUBLISHER, (64,)),
        (uninstall, "URLInfoAbout", "https://orvane.example.org/", (64,)),
        (uninstall, "DisplayIcon", exe + ",0", (64,)),
        (uninstall, "InstallLocation", install_dir, (64,)),
        (uninstall, "UninstallString", f'"{install_dir}\\uninstall.exe"{mode}', (64,)),
        (uninstall, "QuietUninstallString", f'"{install_dir}\\uninstall.exe"{mode} /S', (64,)),
    ]
    return keys


def unwritten_keys(root, components, psd_default):
    """Keys the setup program must not write: those of the other root, and
    of the components not chosen."""
    other = "HKCU" if root == "HKLM" else "HKLM"
    everything = {"thumbnails", "wic", "openwith"}
    keys = [key for key, _, _, _ in expected_keys("C:\\x", psd_default, other, everything)
            if not key.lower().endswith(r"\.psd") or not psd_default]
    keys += [key for key, _, _, _ in expected_keys("C:\\x", psd_default, root, everything - set(components))
             if "uninstall" not in key.lower()]
    if "openwith" not in components:
        keys.append(rf"{root}\Software\Classes\Applications\Orvane.exe")
    return sorted(set(keys))


def orvane_icon(args):
    """The images of Orvane's icon, as Orvane.exe carries them."""
    images = sorted(icon_images(args.staged / "x86/Orvane.exe"))
    check(images, "Orvane.exe has no icon")
    return images


def user_name(prefix):
    """The prefix's Windows user, as its profile folder is named."""
    return next(p.name for p in (prefix.path / "drive_c" / "users").iterdir()
                if p.is_dir() and p.name.lower() != "public" and not p.is_symlink())


def scenario(args, pristine, title, other_default=None, drivers=(), for_user=False, components=None,
             install_dir=INSTALL_DIR):
    """One install and uninstall in a fresh copy of the pristine prefix,
    where .psd already has another default program or none: for every user
    or the current user alone (/CurrentUser), with the default components
    or those named (/Components=), into install_dir (/D=) or, where that is
    None, the default folder of the choice."""

    prefix = Prefix(args.wine_run, args.work / "prefix")
    shutil.rmtree(prefix.path, ignore_errors=True)
    shutil.copytree(pristine.path, prefix.path, symlinks=True)
    step(f"fresh prefix: {title}")
    if other_default:
        prefix.run("cmd", "/c", rf"reg add HKLM\Software\Classes\.psd /ve /d {other_default} /f & "
                   rf"reg add HKLM\Software\Classes\{other_default}\shell\open\command /ve /d other.exe /f")
    before_registry = prefix.registry()
    before_files = prefix.files()
    before_path = {key: prefix.path_value(key) for key in (MACHINE_ENVIRONMENT, USER_ENVIRONMENT)}

    root = "HKCU" if for_user else "HKLM"
    chosen = DEFAULT_COMPONENTS if components is None else frozenset(components)
    if for_user:
        chosen -= MACHINE_ONLY_COMPONENTS
    user = user_name(prefix)
    if install_dir is None:
        install_dir = (rf"C:\users\{user}\AppData\Local\Programs\Orvane" if for_user else
                       r"C:\Program Files\Orvane")
    options = " /CurrentUser" if for_user else ""
    if components is not None:
        options += " /Components=" + ",".join(sorted(components))
    # NSIS takes /D= unquoted, spaces and all, as the last argument: through
    # cmd, which hands the line on as it is (wine would quote it).
    if install_dir != (rf"C:\users\{user}\AppData\Local\Programs\Orvane" if for_user else
                       r"C:\Program Files\Orvane"):
        options += f" /D={install_dir}"
    setup = subprocess.run(["winepath", "-w", str(args.setup.resolve())], capture_output=True, text=True,
                           env=dict(os.environ, WINEPREFIX=str(prefix.path)), check=True).stdout.strip()
    step(f"installing: {setup} /S{options}")
    prefix.run("cmd", "/c", f"{setup} /S{options}")
    prefix.wait()

    installed = prefix.drive_c(install_dir)
    files = [("Orvane.exe", "x86/Orvane.exe"), ("bin/orvane-cli.exe", "x86/orvane-cli.exe")]
    providers = [("OrvaneThumbnailProvider.dll", "x64/OrvaneThumbnailProvider.dll"),
                 ("x86/OrvaneThumbnailProvider.dll", "x86/OrvaneThumbnailProvider.dll")]
    for name, staged in files + (providers if "thumbnails" in chosen else []):
        path = installed / name
        if check(path.is_file(), f"{path} is not installed"):
            check(filecmp.cmp(path, args.staged / staged, shallow=False), f"{path} differs from {staged}")
    if "thumbnails" not in chosen:
        for name, _ in providers:
            check(not (installed / name).exists(), f"{name} is installed without its component")
    decoders = [("OrvaneWicDecoder.dll", "x64/OrvaneWicDecoder.dll"),
                ("x86/OrvaneWicDecoder.dll", "x86/OrvaneWicDecoder.dll")]
    for name, staged in decoders:
        path = installed / name
        if "wic" in chosen:
            if check(path.is_file(), f"{path} is not installed"):
                check(filecmp.cmp(path, args.staged / staged, shallow=False), f"{path} differs from {staged}")
        else:
            check(not path.exists(), f"{name} is installed without its component")
    if check((installed / "uninstall.exe").is_file(), "no uninstaller"):
        check(sorted(icon_images(installed / "uninstall.exe")) == orvane_icon(args),
              "the uninstaller's icon is not Orvane's")
    menu = (rf"C:\users\{user}\AppData\Roaming\Microsoft\Windows\Start Menu\Programs" if for_user else
            r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs")
    shortcut = prefix.drive_c(menu + r"\Orvane.lnk")
    check(shortcut.is_file(), f"no Start-menu shortcut {shortcut}")

    step("registry")
    expected = expected_keys(install_dir, other_default, root, chosen)
    unwritten = unwritten_keys(root, chosen, other_default)
    exported = prefix.export(sorted({(key, view) for key, _, _, views in expected for view in views} |
                                    {(key, 64) for key in unwritten}))
    for key, name, value, views in expected:
        for view in views:
            got = exported[view].get((key.lower(), name))
            check(isinstance(got, str) and got.lower() == value.lower(),
                  f"{key} {name or '(Default)'} in the {view}-bit view: {got!r}, not {value!r}")
    for key in unwritten:
        written = sorted(name for (k, name) in exported[64] if k == key.lower())
        check(not written, f"{key} is written ({written}), which this install must not")
    uninstall = rf"{root}\{UNINSTALL_KEY}".lower()
    check(exported[64].get((uninstall, "DisplayVersion")) == args.version, "DisplayVersion")
    size = exported[64].get((uninstall, "EstimatedSize"))
    kib = sum(p.stat().st_size for p in installed.rglob("*") if p.is_file()) // 1024
    check(isinstance(size, int) and abs(size - kib) <= 8, f"EstimatedSize {size}, the files take {kib} KiB")

    step("PATH")
    environment = USER_ENVIRONMENT if for_user else MACHINE_ENVIRONMENT
    bin_dir = install_dir + r"\bin"
    for key in (MACHINE_ENVIRONMENT, USER_ENVIRONMENT):
        now = prefix.path_value(key)
        if "path" in chosen and key == environment:
            old = before_path[key]
            wanted = bin_dir if old is None else old[1].rstrip(";") + ";" + bin_dir
            check(now is not None and now[1] == wanted, f"PATH in {key}: {now}, not {wanted!r}")
            check(now is not None and now[0] == (old[0] if old else "REG_EXPAND_SZ"), f"PATH's type: {now}")
        else:
            check(now == before_path[key], f"PATH in {key} changed: {before_path[key]} -> {now}")
    # A new cmd, as a user would open one, finds orvane-cli or does not.
    prefix.wait()
    found = prefix.run("cmd", "/c", "orvane-cli --version", check_status=False)
    if "path" in chosen:
        check(found.returncode == 0 and found.stdout.startswith(f"orvane-cli {args.version}"),
              f"orvane-cli on PATH: {found.returncode} {found.stdout!r}")
    else:
        check(found.returncode != 0, "orvane-cli is found without its PATH component")

    step("thumbnails")
    # Thumbnails through each installed provider, as Explorer's thumbnail
    # process of its kind would make them.
    for driver, dll in zip(drivers, [install_dir + r"\OrvaneThumbnailProvider.dll",
                                         install_dir + r"\x86\OrvaneThumbnailProvider.dll"]):
        result = prefix.run(str(driver), "--gtest_filter=ProviderThumbnails.Every*:ProviderRegistration.*",
                            env={"ORVANE_PROVIDER_DLL": dll}, check_status=False)
        check(result.returncode == 0, f"{driver.name} against {dll}:\n{result.stdout[-4000:]}")

    step("uninstalling")
    uninstaller = prefix.drive_c(install_dir + r"\uninstall.exe")
    check(uninstaller.is_file(), "no uninstaller to run")
    # The uninstaller alone, without the /CurrentUser of its
    # QuietUninstallString: it finds which installation it belongs to. It
    # copies itself away and returns at once: wait for its copy.
    prefix.run(install_dir + r"\uninstall.exe", "/S")
    prefix.wait()

    step("comparing")
    after_files = prefix.files()
    check(not installed.exists(), f"{installed} is left")
    check(not shortcut.exists(), f"{shortcut} is left")
    for path in sorted(after_files - before_files):
        check(False, f"left behind: C:/{path}")
    for key in (MACHINE_ENVIRONMENT, USER_ENVIRONMENT):
        after = prefix.path_value(key)
        check(after == before_path[key], f"PATH in {key} after uninstalling: {before_path[key]} -> {after}")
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

    check(sorted(icon_images(args.setup)) == orvane_icon(args), "the setup program's icon is not Orvane's")
    pristine = Prefix(args.wine_run, args.work / "pristine-prefix")
    if not (pristine.path / ".orvane-ready").exists():
        pristine.run("cmd", "/c", "exit")  # wine-run makes the prefix on first use
        pristine.wait()
    # For every user: the defaults, with another program's default for .psd,
    # which must stay, and thumbnails through both installed providers; then
    # every component, PATH among them, without one.
    scenario(args, pristine, "every user, the defaults, .psd opened by another program", "Other.Viewer.psd",
             args.driver)
    scenario(args, pristine, "every user, every component", None, [],
             components=["thumbnails", "wic", "openwith", "path"])
    # For the current user alone, in the default folder of that choice:
    # every component; then the viewer alone, in a folder with spaces.
    scenario(args, pristine, "the current user, every component", for_user=True,
             components=["thumbnails", "wic", "openwith", "path"], install_dir=None)
    scenario(args, pristine, "the current user, the viewer alone", for_user=True, components=[],
             install_dir=r"C:\Orvane For One User")
    if failures:
        print(f"{len(failures)} failures", flush=True)
        return 1
    print("setup program: installed, checked and uninstalled without a trace, four times")
    return 0


if __name__ == "__main__":
    sys.exit(main())
