#!/usr/bin/env bash
# The command line on the real program: a position, a host and a two-second auto-start; a plain
# host that starts after about a second; a missing profile that never starts.
source "$(dirname "$0")/lib.sh"
e2e_require
e2e_setup --delay 1

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits until the window's title is the started one; prints the milliseconds since START-MS.
ms_until_started() {
  local _
  for _ in $(seq 200); do
    [ "$(xdotool getwindowname "$1")" = "Echolant: 127.0.0.1" ] && { echo $(($(now_ms) - $2)); return 0; }
    sleep 0.05
  done
  fail "the run never started"
}

launched=$(now_ms)
e2e_start_elant -x:100 -y:-20 -h:127.0.0.1 -a:2
win=$(e2e_window)
geometry=$(xdotool getwindowgeometry "$win")
echo "$geometry"
echo "$geometry" | grep -q "Position: 100,-20" || fail "window not at 100,-20"
took=$(ms_until_started "$win" "$launched")
echo "-a:2 started $took ms after launch"
[ "$took" -ge 1900 ] || fail "started before its two-second countdown"
sleep 3
shot=$E2E_TMP/cmdline.png
e2e_screenshot "$win" "$shot"
read -r gx gy < <(e2e_graph_origin "$shot")
read -r r g b < <(e2e_pixel "$shot" $((gx + 2 * 177 - 2)) $((gy + 45)))
[ "$r $g $b" != "0 0 0" ] || fail "no bars after the auto-start"
kill "$E2E_PID"
wait "$E2E_PID" || true  # SIGTERM ends elant as closing its window does, which takes a moment

launched=$(now_ms)
e2e_start_elant 127.0.0.1
win=$(e2e_window)
took=$(ms_until_started "$win" "$launched")
echo "a plain host started $took ms after launch"
[ "$took" -ge 900 ] || fail "a plain host started before its one-second countdown"
[ "$took" -le 6000 ] || fail "a plain host took $took ms to start"
kill "$E2E_PID"
wait "$E2E_PID" || true  # SIGTERM ends elant as closing its window does, which takes a moment

e2e_start_elant -p:missing
win=$(e2e_window)
sleep 3
[ "$(xdotool getwindowname "$win")" = "Echolant" ] || fail "a missing profile started a run"
echo "PASSED"
