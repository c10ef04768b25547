#!/usr/bin/env bash
# Where the real window opens on screens of several sizes, at scale 1 and 2: at its designed
# position (1248, 205) when it wholly fits there, else moved the least that brings it wholly onto
# the screen; a position given with -x/-y stays as given. The window carries its icon. Screenshots of the whole screen are kept
# in ELANT_SCREENSHOT_DIR when that names a folder.
source "$(dirname "$0")/lib.sh"
e2e_require
command -v xprop >/dev/null || skip "xprop (x11-utils) is not installed"
e2e_setup --delay 1

# Prints "X Y W H" of the window in device pixels.
window_box() {
  local geometry
  geometry=$(xdotool getwindowgeometry "$1")
  echo "$geometry" | sed -nE 's/.*Position: (-?[0-9]+),(-?[0-9]+).*/\1 \2/p' | tr '\n' ' '
  echo "$geometry" | sed -nE 's/.*Geometry: ([0-9]+)x([0-9]+).*/\1 \2/p'
}

# Along one axis: the window [pos, pos + length) wholly on [0, room), and either where designed or
# against the far edge (the nearest place that fits).
check_axis() {
  local name=$1 pos=$2 length=$3 room=$4 designed=$5
  [ "$pos" -ge 0 ] && [ $((pos + length)) -le "$room" ] || fail "$name: $pos + $length is not within 0..$room"
  if [ $((designed + length)) -le "$room" ]; then
    [ "$pos" -eq "$designed" ] || fail "$name: at $pos although it fits at the designed $designed"
  else
    [ $((pos + length)) -eq "$room" ] || fail "$name: at $pos, not moved the least ($((room - length)))"
  fi
}

for scale in 1 2; do
  for screen in 1024x768 1366x768 1920x1080; do
    e2e_display "${screen}x24"
    QT_SCALE_FACTOR=$scale e2e_start_elant
    win=$(e2e_window)
    read -r x y w h < <(window_box "$win")
    echo "$screen at scale $scale: window at $x,$y size ${w}x$h"
    [ "$w" -eq $((409 * scale)) ] || fail "$screen at scale $scale: window width $w"
    check_axis "$screen x$scale left" "$x" "$w" "${screen%x*}" $((1248 * scale))
    check_axis "$screen x$scale top" "$y" "$h" "${screen#*x}" $((205 * scale))
    if [ -n "${ELANT_SCREENSHOT_DIR:-}" ]; then
      import -window root "$ELANT_SCREENSHOT_DIR/elant-$screen-scale$scale.png" || fail "screenshot failed"
    fi
    kill "$E2E_PID"
    wait "$E2E_PID" 2>/dev/null || true
  done
done

# The window carries the program's icon and class, so task bars show it without guessing.
e2e_start_elant
win=$(e2e_window)
icons=$(xprop -id "$win" _NET_WM_ICON)
grep -q 'Icon (48 x 48)' <<<"$icons" || fail "the window has no 48 x 48 icon: ${icons:0:200}"
class=$(xprop -id "$win" WM_CLASS)
grep -q '"elant", "elant"' <<<"$class" || fail "window class: $class"
kill "$E2E_PID"
wait "$E2E_PID" 2>/dev/null || true

# A position from the command line is the user's choice, even partly off the screen.
e2e_display 1024x768x24
e2e_start_elant -x:900 -y:700
win=$(e2e_window)
read -r x y w h < <(window_box "$win")
[ "$x,$y" = "900,700" ] || fail "-x:900 -y:700 opened at $x,$y"
kill "$E2E_PID"
echo "PASSED"
