#!/usr/bin/env bash
# Runs the viewer as a user would, on a real X server (Xvfb) with Qt's X11
# platform: it opens a file given on the command line, and a screenshot must
# show the file's picture in the frame; Escape must then end the program.
#   xvfb_screenshot_test.sh ORVANE_BINARY WORK_DIR
set -euo pipefail
program="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
fixture="$work/halves.psd"
# Left half red, right half blue, 300 x 200: drawn 338 x 225 in the frame.
/usr/bin/convert -size 150x200 xc:'rgb(255,0,0)' -size 150x200 xc:'rgb(0,0,255)' +append \
  -depth 8 -compress RLE "$fixture"

export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -euo pipefail
program="$1"; fixture="$2"; work="$3"
ready=""
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && { ready=1; break; }; sleep 0.05; done
if [ -z "$ready" ]; then echo "the X server on $DISPLAY did not answer" >&2; exit 1; fi
"$program" "$fixture" &
pid=$!
window=""
for _ in $(seq 200); do
  window="$(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] && break
  sleep 0.05
done
if [ -z "$window" ]; then echo "the Orvane window did not appear" >&2; kill "$pid"; exit 1; fi
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root "$work/screen.png"
pixel() { convert "$work/screen.png" -format "%[pixel:p{$1,$2}]" info:; }
failures=0
expect() {  # x y colour-name
  local got; got="$(pixel "$1" "$2")"
  if [ "$got" != "$3" ]; then echo "pixel $1,$2: expected $3, got $got" >&2; failures=$((failures + 1)); fi
}
# Client coordinates: the frame's corner is at 335, 67; the picture 338 x 225.
expect $((X + 335 + 80)) $((Y + 67 + 110)) "srgb(255,0,0)"
expect $((X + 335 + 250)) $((Y + 67 + 110)) "srgb(0,0,255)"
expect $((X + 335 + 250)) $((Y + 67 + 250)) "srgb(240,240,240)"
xdotool windowfocus --sync "$window" || true
xdotool key Escape
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then echo "Escape did not end the program" >&2; kill "$pid"; exit 1; fi
wait "$pid" || { echo "the program ended with status $?" >&2; exit 1; }
exit "$failures"
SESSION
chmod +x "$work/session.sh"
# A server number of its own, so that other X servers started meanwhile on
# this machine do not collide with this one.
xvfb-run -a -n $((100 + $$ % 400)) -s "-screen 0 1280x1024x24" "$work/session.sh" "$program" "$fixture" "$work"
