#!/usr/bin/env bash
# The Debian package as a user gets it: built by scripts/package, checked by
# lintian and appstreamcli, installed system-wide with dpkg -i, then used by
# programs we did not write: Eye of GNOME opens a PSD file under Xvfb (its
# screenshot must show the picture's colours) and GNOME's thumbnail factory
# makes its thumbnail through the installed thumbnailer in its sandbox.
# dpkg -r must then leave nothing of the package behind and gdk-pixbuf's
# loaders cache as it was. Needs root (or sudo) for dpkg; a package left
# installed by an earlier run that stopped midway is removed first.
#
#   tests/package/package_test.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
here="$root/tests/package"
work="$root/build/package-test"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

# One run at a time on a machine: each installs the package system-wide.
exec 9>/tmp/orvane-package-test.lock
flock 9

step() { echo "== package test: $*" >&2; }
fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
step "building the package"
deb="$(scripts/package | tail -n 1)"
[ -f "$deb" ] || fail "scripts/package wrote no package"

step "lintian"
lintian --fail-on error "$deb" | tee "$work/lintian.txt" ||
  fail "lintian reports errors"

cache="$(pkg-config --variable=gdk_pixbuf_cache_file gdk-pixbuf-2.0)"
# The package's state: installed, not-installed, config-files, half-installed...;
# empty once dpkg has forgotten it.
state() { dpkg-query -W -f='${db:Status-Status}' orvane 2>/dev/null || true; }
installed() { [ "$(state)" = installed ]; }
if [ -n "$(state)" ] && [ "$(state)" != not-installed ]; then
  step "removing the package an earlier run left installed"
  "${sudo[@]}" dpkg --purge orvane
fi
cp "$cache" "$work/loaders.cache.before"
# What the package puts on the system, its own folders included: none of it
# may be there before, nor after dpkg -r, except folders others own too.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/$' | sort >"$work/contents"
while read -r path; do
  if [ ! -d "$path" ] && [ -e "$path" ]; then
    fail "$path is on the system before the package is installed"
  fi
done <"$work/contents"

xvfb_pid=""
eog_pid=""
cleanup() {
  [ -n "$eog_pid" ] && kill "$eog_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if installed; then
    "${sudo[@]}" dpkg -r orvane >/dev/null || true
  fi
}
trap cleanup EXIT

step "dpkg -i"
"${sudo[@]}" dpkg -i "$deb"
installed || fail "dpkg -i did not install the package"
module="$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)/libpixbufloader-psd.so"
[ -f "$module" ] || fail "the pixbuf module is not in $(dirname "$module")"
grep -q "\"$module\"" "$cache" || fail "the loaders cache does not name $module after dpkg -i"
appstreamcli validate --no-net /usr/share/metainfo/org.orvane.Orvane.metainfo.xml || fail "the metainfo is not valid"
version="$(sed -n 's/^Version: //p' <(dpkg-deb -f "$deb"))"
[ "$(orvane --version)" = "orvane $version" ] || fail "orvane --version printed '$(orvane --version)'"
[ "$(orvane-cli --version)" = "orvane-cli $version" ] || fail "orvane-cli --version printed '$(orvane-cli --version)'"
orvane-cli --help >/dev/null || fail "orvane-cli --help failed"

# A picture of two flat colours, left and right, written by ImageMagick.
picture="$work/halves.psd"
convert -size 480x360 xc:'#d02020' -fill '#2040d0' -draw 'rectangle 240,0 479,359' -compress RLE "$picture"

step "Eye of GNOME under Xvfb"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
HOME="$work/home" dbus-run-session -- eog --new-instance "$picture" >"$work/eog.log" 2>&1 &
eog_pid=$!
timeout 30 xdotool search --sync --onlyvisible --class eog >/dev/null ||
  fail "no eog window appeared (log: $work/eog.log)"
# The window is mapped before the picture is drawn into it.
colours_seen=""
for _ in $(seq 40); do
  sleep 0.25
  import -window root "$work/eog.png"
  if /usr/bin/python3 "$here/colours_in_picture.py" "$work/eog.png" d02020 2040d0; then
    colours_seen=yes
    break
  fi
done
[ -n "$colours_seen" ] || fail "eog's window does not show the picture's colours (screenshot: $work/eog.png)"
kill "$eog_pid" 2>/dev/null || true
wait "$eog_pid" 2>/dev/null || true
eog_pid=""
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

step "GNOME's thumbnail factory"
orvane-cli thumbnail -s 128 "$picture" "$work/expected-thumbnail.png"
HOME="$work/home" /usr/bin/python3 "$here/thumbnail_factory.py" "$picture" "$work/expected-thumbnail.png" ||
  fail "the thumbnail factory did not make the thumbnail through the installed thumbnailer"

step "dpkg -r"
"${sudo[@]}" dpkg -r orvane
# Without conffiles nothing of it is kept: dpkg forgets the package.
case "$(state)" in
  "" | not-installed) ;;
  *) fail "dpkg -r left the package in state '$(state)'" ;;
esac
while read -r path; do
  if [ -e "$path" ] && ! { [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1; }; then
    fail "$path is left behind after dpkg -r"
  fi
done <"$work/contents"
cmp -s "$cache" "$work/loaders.cache.before" || fail "the loaders cache differs from before the install"
trap - EXIT
step "passed"
