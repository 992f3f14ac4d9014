#!/usr/bin/env bash
# The Debian packages as a user gets them: built by scripts/package, checked
# by lintian (the binary packages, and the source package packed from this
# tree) and appstreamcli, then installed system-wide with dpkg -i one at a
# time and used by programs we did not write:
#   orvane-tools alone, which must not bring in Qt (neither in its
#     dependencies nor in what orvane-cli links): GNOME's thumbnail factory
#     makes a thumbnail through its thumbnailer entry, in its sandbox;
#   orvane-gdk-pixbuf: gdk-pixbuf's trigger puts the module in the loaders
#     cache, and Eye of GNOME opens a PSD file under Xvfb (its screenshot
#     must show the picture's colours);
#   orvane, the viewer: its metainfo, its version, its icons (the scalable
#     one drawn as the PNGs are).
# dpkg -r of each must then leave nothing of it behind, and gdk-pixbuf's
# loaders cache as it was. Needs root (or sudo) for dpkg; packages left
# installed by an earlier run that stopped midway are removed first.
#
#   tests/package/package_test.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
source scripts/lib/source_tree.sh
here="$root/tests/package"
work="$root/build/package-test"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

# One run at a time on a machine: each installs the packages system-wide.
exec 9>/tmp/orvane-package-test.lock
flock 9

step() { echo "== package test: $*" >&2; }
fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
step "building the packages"
scripts/package >"$work/built"
changes="$(grep '\.changes$' "$work/built" | tail -n 1)"
[ -f "$changes" ] || fail "scripts/package wrote no .changes file"
architecture="$(dpkg --print-architecture)"
# deb PACKAGE: the path of PACKAGE's .deb among those built.
deb() {
  local path
  path="$(grep -E "/$1_[^_]+_$architecture\.deb$" "$work/built" || true)"
  [ -n "$path" ] && [ -f "$path" ] || fail "scripts/package built no $1 package"
  echo "$path"
}
viewer_deb="$(deb orvane)"
tools_deb="$(deb orvane-tools)"
loader_deb="$(deb orvane-gdk-pixbuf)"
for package in orvane orvane-tools orvane-gdk-pixbuf; do
  deb "$package-dbgsym" >/dev/null
done

step "lintian"
# The source package as this tree would be uploaded, for the checks of
# debian/ itself (control, copyright, rules).
copy_source_tree "$work/source/orvane"
(cd "$work/source" && dpkg-source --build orvane >/dev/null)
dsc="$(echo "$work"/source/orvane_*.dsc)"
[ -f "$dsc" ] || fail "dpkg-source made no source package"
# Warnings and errors fail; the informational and pedantic notes are shown.
# (Its complaint about running as root goes to its stderr, kept aside.)
timeout 600 lintian --pedantic --display-info --fail-on error,warning "$changes" "$dsc" 2>"$work/lintian.stderr" |
  tee "$work/lintian.txt" || {
  cat "$work/lintian.stderr" >&2
  fail "lintian reports warnings or errors"
}

step "debian/changelog against the project's version"
# The project's version is CMake's; a changelog whose newest entry is for
# another version, or another day, stops the configure step.
for change in 's/^orvane ([^)]*)/orvane (9.9.9.9)/' 's/^\( -- .*>  \)[A-Z][a-z][a-z], [0-9]* [A-Z][a-z][a-z] /\1Fri, 1 Jan 1999 /'; do
  rm -rf "$work/stale"
  cp -r "$work/source/orvane" "$work/stale"
  sed -i "1,/^ -- /$change" "$work/stale/debian/changelog"
  cmp -s "$work/source/orvane/debian/changelog" "$work/stale/debian/changelog" && fail "sed '$change' changed nothing"
  if cmake -S "$work/stale" -B "$work/stale/build" -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF \
    -DORVANE_BUILD_VIEWER=OFF -DORVANE_BUILD_PIXBUF_LOADER=OFF >"$work/stale.log" 2>&1; then
    fail "the build was configured with a changelog changed by sed '$change'"
  fi
  # CMake wraps its messages: the log's lines joined.
  tr -s ' \n' ' ' <"$work/stale.log" | grep -q "but the newest entry of [^ ]*/debian/changelog is" ||
    fail "the configure step failed otherwise than on the changelog (log: $work/stale.log)"
done

cache="$(pkg-config --variable=gdk_pixbuf_cache_file gdk-pixbuf-2.0)"
packages=(orvane orvane-gdk-pixbuf orvane-tools)
# A package's state: installed, not-installed, config-files, half-installed...;
# empty once dpkg has forgotten it.
state() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true; }
installed() { [ "$(state "$1")" = installed ]; }
forgotten() { case "$(state "$1")" in "" | not-installed) true ;; *) false ;; esac; }
for package in "${packages[@]}"; do
  if ! forgotten "$package"; then
    step "removing $package, which an earlier run left installed"
    "${sudo[@]}" dpkg --purge "$package"
  fi
done
cp "$cache" "$work/loaders.cache.before"
# What each package puts on the system, its own folders included: none of it
# may be there before, nor after its dpkg -r, except folders others own too.
for package in "${packages[@]}"; do
  dpkg-deb --fsys-tarfile "$(deb "$package")" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/$' |
    sort >"$work/$package.contents"
  while read -r path; do
    if [ ! -d "$path" ] && [ -e "$path" ]; then
      fail "$path (of $package) is on the system before the package is installed"
    fi
  done <"$work/$package.contents"
done
version="$(dpkg-deb -f "$viewer_deb" Version)"

xvfb_pid=""
eog_pid=""
cleanup() {
  [ -n "$eog_pid" ] && kill "$eog_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  for package in "${packages[@]}"; do
    if ! forgotten "$package"; then
      "${sudo[@]}" dpkg -r "$package" >/dev/null || true
    fi
  done
}
trap cleanup EXIT

# install_package PACKAGE: dpkg -i of its .deb, which must leave it installed.
install_package() {
  step "dpkg -i $1"
  "${sudo[@]}" dpkg -i "$(deb "$1")" >"$work/dpkg-i-$1.log" 2>&1 || {
    cat "$work/dpkg-i-$1.log" >&2
    fail "dpkg -i $1 failed"
  }
  installed "$1" || fail "dpkg -i did not install $1"
}

# dependency_closure PACKAGE: every installed package that PACKAGE needs,
# through Depends and Pre-Depends (every installed alternative, and every
# installed package that provides a virtual one), PACKAGE included.
dependency_closure() {
  declare -A seen=() providers=()
  local package provides virtual provider
  while IFS=$'\t' read -r package provides; do
    for virtual in ${provides//,/ }; do
      providers[$virtual]+=" $package"
    done
  done < <(dpkg-query -W -f='${db:Status-Status}\t${Package}\t${Provides}\n' | sed -n -e 's/([^)]*)//g' -e 's/^installed\t//p')
  local queue=("$1") name
  while [ ${#queue[@]} -gt 0 ]; do
    package="${queue[0]}"
    queue=("${queue[@]:1}")
    [ -n "${seen[$package]:-}" ] && continue
    seen[$package]=1
    echo "$package"
    for name in $(dpkg-query -W -f='${Depends}, ${Pre-Depends}\n' "$package" | sed -e 's/([^)]*)//g' -e 's/[,|]/ /g'); do
      name="${name%%:*}"
      # Installed for any architecture (libc6 may be there for two).
      if dpkg-query -W -f='${db:Status-Status}\n' "$name" 2>/dev/null | grep -qx installed; then
        queue+=("$name")
      fi
      for provider in ${providers[$name]:-}; do
        queue+=("$provider")
      done
    done
  done
}

# manual_page PROGRAM: PROGRAM's installed manual page, dated the day of the
# version's changelog entry, read by man without a warning.
released="$(date -u -d "@$(dpkg-parsechangelog -l debian/changelog -S Timestamp)" +%F)"
manual_page() {
  local page="/usr/share/man/man1/$1.1.gz" upper
  step "the manual page of $1"
  [ -f "$page" ] || fail "$page is not installed"
  upper="$(echo "$1" | tr 'a-z' 'A-Z' | sed 's/-/\\-/g')"
  zcat "$page" | head -n 1 | grep -qF ".TH $upper 1 \"$released\" \"Orvane $version\"" ||
    fail "$page begins '$(zcat "$page" | head -n 1)', not dated $released for version $version"
  MANWIDTH=80 man --warnings -l "$page" >"$work/$1.man.txt" 2>"$work/$1.man.stderr" || fail "man -l $page failed"
  if [ -s "$work/$1.man.stderr" ]; then
    cat "$work/$1.man.stderr" >&2
    fail "man warns about $page (above)"
  fi
  tail -n 1 "$work/$1.man.txt" | grep -q "  $released  " || fail "man shows no date $released in $page's footer"
}

# --- orvane-tools alone ---
install_package orvane-tools
manual_page orvane-cli
for package in orvane orvane-gdk-pixbuf; do
  forgotten "$package" || fail "$package is installed beside orvane-tools, which was to be installed alone"
done
dependency_closure orvane-tools | sort >"$work/tools.closure"
grep -qx libc6 "$work/tools.closure" || fail "orvane-tools' dependencies were not followed to libc6: $(tr '\n' ' ' <"$work/tools.closure")"
if grep -E -i '(^|-)qt|qt[0-9]' "$work/tools.closure"; then
  fail "orvane-tools brings in Qt (above)"
fi
ldd /usr/bin/orvane-cli >"$work/orvane-cli.ldd"
grep -q 'libc\.so\.6' "$work/orvane-cli.ldd" || fail "ldd names no libc for orvane-cli"
if grep -i 'libqt' "$work/orvane-cli.ldd"; then
  fail "orvane-cli links Qt (above)"
fi
[ "$(orvane-cli --version)" = "orvane-cli $version" ] || fail "orvane-cli --version printed '$(orvane-cli --version)'"
orvane-cli --help >/dev/null || fail "orvane-cli --help failed"

# A picture of two flat colours, left and right, written by ImageMagick.
picture="$work/halves.psd"
convert -size 480x360 xc:'#d02020' -fill '#2040d0' -draw 'rectangle 240,0 479,359' -compress RLE "$picture"

step "GNOME's thumbnail factory"
orvane-cli thumbnail -s 128 "$picture" "$work/expected-thumbnail.png"
HOME="$work/home" timeout 120 /usr/bin/python3 "$here/thumbnail_factory.py" "$picture" "$work/expected-thumbnail.png" ||
  fail "the thumbnail factory did not make the thumbnail through the installed thumbnailer"

# --- the loader ---
install_package orvane-gdk-pixbuf
module="$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)/libpixbufloader-psd.so"
[ -f "$module" ] || fail "the pixbuf module is not in $(dirname "$module")"
grep -q "\"$module\"" "$cache" || fail "the loaders cache does not name $module after dpkg -i"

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

# --- the viewer ---
install_package orvane
manual_page orvane
metainfo=/usr/share/metainfo/org.orvane.Orvane.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "the metainfo is not valid"
grep -q "<release version=\"$version\" date=\"[0-9-]*\">" "$metainfo" || fail "the metainfo has no release $version"
grep -q "<project_license>MIT</project_license>" "$metainfo" || fail "the metainfo does not give the MIT licence"
[ "$(orvane --version)" = "orvane $version" ] || fail "orvane --version printed '$(orvane --version)'"
step "the scalable icon against the PNG sizes"
icons=/usr/share/icons/hicolor
[ -f "$icons/scalable/apps/orvane.svg" ] || fail "the viewer has no scalable icon"
sizes=()
for png in $(grep -E "^$icons/[0-9]+x[0-9]+/apps/orvane\.png\$" "$work/orvane.contents"); do
  size="${png#"$icons"/}"
  sizes+=("${size%%x*}:$png")
done
[ ${#sizes[@]} -ge 2 ] || fail "the viewer has the icon at ${#sizes[@]} sizes"
/usr/bin/python3 "$here/scalable_icon_matches.py" "$icons/scalable/apps/orvane.svg" "${sizes[@]}" ||
  fail "gdk-pixbuf's picture of the scalable icon is not the PNG icons'"

# --- dpkg -r, the viewer first (it depends on the tools) ---
for package in "${packages[@]}"; do
  step "dpkg -r $package"
  "${sudo[@]}" dpkg -r "$package" >/dev/null
  # Without conffiles nothing of it is kept: dpkg forgets the package.
  forgotten "$package" || fail "dpkg -r left $package in state '$(state "$package")'"
  while read -r path; do
    if [ -e "$path" ] && ! { [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1; }; then
      fail "$path (of $package) is left behind after dpkg -r"
    fi
  done <"$work/$package.contents"
done
cmp -s "$cache" "$work/loaders.cache.before" || fail "the loaders cache differs from before the install"
trap - EXIT
step "passed"
