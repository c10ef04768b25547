#!/usr/bin/env bash
# The real program where no ICMP socket can be opened (unprivileged ICMP refused in the test host,
# CAP_NET_RAW taken away): on a display it writes the cause and both remedies to standard error,
# shows them in a message box, never shows its main window, and exits 1 once the box is closed;
# without a display it writes the same line and exits 1 at once.
source "$(dirname "$0")/lib.sh"
e2e_require
command -v setpriv >/dev/null || skip "setpriv (util-linux) is not installed"
E2E_PING_GROUP=closed e2e_setup --delay 1

# elant without CAP_NET_RAW, inside the test host; extra environment as arguments.
start_unprivileged() {
  "$TESTHOST" exec "$E2E_HOST" setpriv --bounding-set -net_raw --inh-caps -net_raw \
    env "$@" ELANT_REGISTRY_DIR="$ELANT_REGISTRY_DIR" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" "$ELANT" -h:127.0.0.1 \
    >"$E2E_TMP/elant.log" 2>&1 &
  E2E_PID=$!
  E2E_APP_PIDS+=("$E2E_PID")
}

check_stderr() {
  local log=$E2E_TMP/elant.log
  [ "$(wc -l <"$log")" -eq 1 ] || fail "expected one line on standard error, got: $(cat "$log")"
  grep -q "Cannot open an ICMP socket" "$log" || fail "no cause on standard error: $(cat "$log")"
  grep -q "net.ipv4.ping_group_range" "$log" && grep -q "setcap cap_net_raw+ep" "$log" ||
    fail "a remedy is missing on standard error: $(cat "$log")"
}

# On a display: a box, and no main window (the main window is 409 pixels wide and has a menu).
start_unprivileged DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb
box=$(e2e_window)
read -r width height < <(xdotool getwindowgeometry "$box" | sed -nE 's/.*Geometry: ([0-9]+)x([0-9]+).*/\1 \2/p')
echo "box: ${width}x$height, title '$(xdotool getwindowname "$box")'"
[ "$width" -ne 409 ] || fail "the window shown is as wide as the main window"
kill -0 "$E2E_PID" 2>/dev/null || fail "elant ended while its box should be open"
check_stderr
[ -n "${ELANT_SCREENSHOT:-}" ] && e2e_screenshot "$box" "$ELANT_SCREENSHOT"
xdotool windowfocus --sync "$box"
xdotool key Return
status=0
e2e_wait_exit "$E2E_PID" 10 || fail "elant still runs 10 s after its box was closed"
wait "$E2E_PID" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status after the box, expected 1"

# Without a display: standard error alone, and the program ends by itself.
start_unprivileged -u DISPLAY -u WAYLAND_DISPLAY
status=0
e2e_wait_exit "$E2E_PID" 30 || fail "elant without a display still runs after 30 s"
wait "$E2E_PID" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status without a display, expected 1"
check_stderr
echo "PASSED"
