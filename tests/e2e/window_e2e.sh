#!/usr/bin/env bash
# The real elant on a virtual display inside a test host whose responder answers in 20 ms: the
# host is typed and Enter pressed; a few seconds later the window shows the run in its title and
# graph; Esc stops it. The screenshot is kept as the README's picture when ELANT_SCREENSHOT names
# a file.
source "$(dirname "$0")/lib.sh"
e2e_require
# Under SCHED_FIFO the responder answers in 20 ms however busy the machine is.
e2e_setup --delay 20 --realtime

e2e_start_elant
win=$(e2e_window)
xdotool windowfocus --sync "$win"
xdotool type --delay 20 127.0.0.1
xdotool key Return
e2e_wait_title "$win" "Echolant: 127.0.0.1" 5
# Eight requests a second apart: the newest answered bars lie after the run-start bar.
e2e_wait_requests 8 30

shot=$E2E_TMP/window.png
e2e_screenshot "$win" "$shot"
read -r gx gy < <(e2e_graph_origin "$shot")

# The newest answered bars: rows 40-49 of the graph in the 20 ms colour (R 26, G 214, B 255; a
# reply a few ms late on a busy machine shifts G up towards 250).
answered=0
for slot in 174 175 176 177 178; do
  read -r r g b < <(e2e_pixel "$shot" $((gx + 2 * slot - 2)) $((gy + 45)))
  if [ "$r" -le 60 ] && [ "$g" -ge 170 ] && [ "$g" -le 250 ] && [ "$b" -ge 230 ]; then
    answered=$((answered + 1))
  else
    echo "slot $slot at the bottom is $r $g $b"
  fi
done
[ "$answered" -ge 4 ] || fail "only $answered of the newest bars show the 20 ms colour"

# The run-start marker: a full-height pure blue bar somewhere in the graph.
marker=""
for slot in $(seq 160 179); do
  read -r rt gt bt < <(e2e_pixel "$shot" $((gx + 2 * slot - 2)) $((gy + 1)))
  read -r rb gb bb < <(e2e_pixel "$shot" $((gx + 2 * slot - 2)) $((gy + 49)))
  if [ "$rt $gt $bt" = "0 0 255" ] && [ "$rb $gb $bb" = "0 0 255" ]; then
    marker=$slot
    break
  fi
done
[ -n "$marker" ] || fail "no blue run-start bar in the graph"
echo "marker at slot $marker"

# Esc stops the run: the title stays, Stop is disabled and Start enabled again, and no further
# request reaches the host. The buttons' captions (inside Start at 272, 8 and Stop at 328, 8) are
# near black only while the button is enabled.
buttons() {
  local top
  top=$(e2e_client_top "$1")
  echo "$(e2e_dark_pixels "$1" 280 $((top + 13)) 33 15) $(e2e_dark_pixels "$1" 336 $((top + 13)) 33 15)"
}
read -r start_dark stop_dark < <(buttons "$shot")
echo "running: Start/Stop caption dark pixels $start_dark/$stop_dark"
[ "$start_dark" -eq 0 ] && [ "$stop_dark" -gt 0 ] || fail "during the run Start/Stop captions have $start_dark/$stop_dark dark pixels"
xdotool key Escape
sleep 1
before=$(xdotool getwindowname "$win")
[ "$before" = "Echolant: 127.0.0.1" ] || fail "title changed on stop: $before"
stopped=$E2E_TMP/stopped.png
e2e_screenshot "$win" "$stopped"
read -r start_dark stop_dark < <(buttons "$stopped")
echo "stopped: Start/Stop caption dark pixels $start_dark/$stop_dark"
[ "$start_dark" -gt 0 ] && [ "$stop_dark" -eq 0 ] || fail "after Esc Start/Stop captions have $start_dark/$stop_dark dark pixels"
sent=$(e2e_requests)
sleep 2
[ "$(e2e_requests)" -eq "$sent" ] || fail "requests went on after Esc: $sent, then $(e2e_requests)"
[ -n "${ELANT_SCREENSHOT:-}" ] && cp "$shot" "$ELANT_SCREENSHOT"

# Closing the window ends the program within a second.
"$E2E_BINARY_DIR/tests/e2e/close-window" "$win"
e2e_wait_exit "$E2E_PID" 2 || fail "elant still runs 2 s after its window closed"
echo "PASSED"
