# ensure_packages PACKAGE...: installs the Debian packages that are missing,
# as root with apt-get or through sudo otherwise. Does nothing when all are
# there, so that every script can call it on every run.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}" >&2
  # Another install may hold the dpkg lock for a while: wait for it.
  local apt=(apt-get -o DPkg::Lock::Timeout=900)
  if [ "$(id -u)" -ne 0 ]; then
    apt=(sudo apt-get -o DPkg::Lock::Timeout=900)
  fi
  if ! "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; then
    # A fresh machine may not have the package lists yet.
    "${apt[@]}" update
    "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
  fi
}

# What building the loader and its tests needs.
ORVANE_BUILD_PACKAGES=(cmake make g++ googletest libgtest-dev imagemagick)
# orvane-cli (JSON; zlib for PNG), its tests' independent decoders and checker
# (stb_image, libpng, pngcheck) and the benchmarks.
ORVANE_BUILD_PACKAGES+=(nlohmann-json3-dev zlib1g-dev libpng-dev pngcheck libstb-dev libbenchmark-dev)
# The loader's zlib (ZIP-compressed layer channels) is the one above; GIMP and
# psd-tools are the independent writer and reader of the layer tests.
ORVANE_BUILD_PACKAGES+=(gimp python3-psd-tools python3-numpy)
# The transparency tests read the PNG files back with Pillow.
ORVANE_BUILD_PACKAGES+=(python3-pil)
# The gdk-pixbuf loader module.
ORVANE_BUILD_PACKAGES+=(pkg-config libgdk-pixbuf-2.0-dev)

# What the pixbuf module's tests run it in: Python's gi bindings of
# gdk-pixbuf, gdk-pixbuf-thumbnailer, and psd-tools (with Pillow) to write
# Lab files as an independent writer.
ORVANE_PIXBUF_TEST_PACKAGES=(python3 python3-gi gir1.2-gdkpixbuf-2.0 libgdk-pixbuf2.0-bin python3-psd-tools
  python3-pil imagemagick)

# What scripts/package needs besides the build's own: dpkg-buildpackage and
# debhelper (dpkg-checkbuilddeps wants build-essential beside the source
# package's Build-Depends), and the checks of what it makes.
ORVANE_PACKAGE_PACKAGES=(dpkg-dev build-essential debhelper lintian appstream)

# What the installed package's test runs it in: Eye of GNOME under an X
# server (with a session bus of its own) with a screenshot, and GNOME's
# thumbnail factory (which runs the thumbnailer in bubblewrap's sandbox);
# gdk-pixbuf's SVG loader draws the scalable icon.
ORVANE_PACKAGE_TEST_PACKAGES=(eog dbus-daemon xvfb xauth imagemagick gir1.2-gnomedesktop-3.0 python3-gi bubblewrap
  x11-utils xdotool gir1.2-gdkpixbuf-2.0 librsvg2-common)

# The other PSD writers whose files the benchmarks load (scripts/bench;
# bench/write_peer_inputs.py skips a writer that is missing).
ORVANE_BENCH_WRITER_PACKAGES=(gimp python3-psd-tools graphicsmagick)

# What orvane-cli's tests need besides: bubblewrap, to run the installed
# thumbnailer entry in GNOME's thumbnail sandbox.
ORVANE_CLI_TEST_PACKAGES=(bubblewrap)

# What building and running the loader's fuzzer needs (clang's libFuzzer and
# sanitizer runtimes; ImageMagick for seed files from an independent writer).
ORVANE_FUZZ_PACKAGES=(clang libclang-rt-14-dev imagemagick)

# What building and running the viewer needs besides: Qt 6 Widgets, fonts for
# its texts (Wine's free Tahoma, whose widths are the Windows dialog font's,
# with DejaVu to stand in), the resource compiler for its resource script,
# Python for the icon generator.
ORVANE_VIEWER_PACKAGES=(qt6-base-dev fonts-wine fonts-dejavu-core fonts-dejavu-extra binutils-mingw-w64-i686
  python3)

# What the viewer's tests need besides: an X server, a way to drive it and
# to read its windows' geometry and hints, and ImageMagick to write a fixture
# and read the screenshot back.
ORVANE_VIEWER_TEST_PACKAGES=(xvfb xauth xdotool x11-utils imagemagick)

# ensure_foreign_architecture ARCH: lets dpkg install packages of ARCH (the
# 32-bit Wine needs i386), refreshing the package lists when it was missing.
ensure_foreign_architecture() {
  local arch="$1"
  if [ "$(dpkg --print-architecture)" = "$arch" ] || dpkg --print-foreign-architectures | grep -qx "$arch"; then
    return 0
  fi
  echo "Adding the dpkg architecture $arch" >&2
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" dpkg --add-architecture "$arch"
  "${sudo[@]}" apt-get update
}

# What cross-building the 32-bit Windows program and running its tests under
# Wine (and its dialogs inside Xvfb) needs.
# orvane-cli.exe and its tests take the header-only nlohmann-json and
# stb_image from the host's packages, and zlib built for mingw-w64.
ORVANE_WINDOWS_PACKAGES=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest
  wine wine32:i386 fonts-wine xvfb xdotool imagemagick x11-utils python3
  nlohmann-json3-dev libstb-dev libz-mingw-w64-dev)

# What the 64-bit Windows build (the thumbnail provider that 64-bit Explorer
# loads) and its tests in a 64-bit Wine prefix need besides.
ORVANE_WINDOWS64_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64)

# What building the Windows setup program needs: NSIS.
ORVANE_SETUP_PACKAGES=(nsis)
