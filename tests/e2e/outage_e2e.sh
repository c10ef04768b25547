#!/usr/bin/env bash
# Outage notices reach the desktop's notification service: the tests' own server on a private
# session bus. The test host answers 25 requests, stays silent for 60 and answers again; elant
# sends "No reply since" when its note appears and "Replies again" with the loss when the next
# reply comes. A run stopped during an outage sends nothing when replies come after the stop.
source "$(dirname "$0")/lib.sh"
e2e_require
command -v dbus-daemon >/dev/null || skip "dbus-daemon is not installed (Debian package dbus)"
SERVER=$E2E_BINARY_DIR/tests/unit/app/notification-server
e2e_require_built "$SERVER"
e2e_setup --schedule 20x25,dropx60 --delay 20

# A bus on a socket file: an abstract socket would not be reachable from inside the test host.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$E2E_TMP/bus" --print-address=1 \
  >"$E2E_TMP/bus.address" 2>&1 &
E2E_APP_PIDS+=("$!")
for _ in $(seq 100); do [ -s "$E2E_TMP/bus.address" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/bus"
NOTICES=$E2E_TMP/notices.log
"$SERVER" "$NOTICES" >"$E2E_TMP/server.out" &
E2E_APP_PIDS+=("$!")
for _ in $(seq 100); do grep -q ready "$E2E_TMP/server.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$E2E_TMP/server.out" || fail "the notification server did not start"

notice_count() { [ -f "$NOTICES" ] && wc -l <"$NOTICES" || echo 0; }
# wait_notices N SECONDS
wait_notices() {
  local _
  for _ in $(seq $(($2 * 10))); do
    [ "$(notice_count)" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "expected $1 notices within $2 s, have: $(cat "$NOTICES" 2>/dev/null)"
}
# field LINE N: the Nth tab-separated field of notice LINE (app, id, icon, summary, body, entry, time-out)
field() { sed -n "${1}p" "$NOTICES" | cut -f "$2"; }

# At 200 ms the outage threshold is 10 s: the note appears about 10 s after the 25th reply.
e2e_start_elant -h:127.0.0.1 -i:200 -a:1
win=$(e2e_window)
wait_notices 1 25
[ "$(field 1 1)|$(field 1 3)|$(field 1 4)|$(field 1 6)" = "Echolant|elant|Echolant: 127.0.0.1|org.echolant.elant" ] ||
  fail "first notice: $(sed -n 1p "$NOTICES")"
[[ "$(field 1 5)" =~ ^No\ reply\ since\ [0-2][0-9]:[0-5][0-9]:[0-5][0-9]$ ]] || fail "first body: $(field 1 5)"
wait_notices 2 15
# Requests 25 to 84 went unanswered; about 12 s passed from the last reply to the next.
[[ "$(field 2 5)" =~ ^Replies\ again\ after\ 1[0-4]\ s\;\ 60\ requests\ lost$ ]] || fail "second body: $(field 2 5)"
[ "$(field 2 4)" = "Echolant: 127.0.0.1" ] || fail "second summary: $(field 2 4)"
echo "notices: $(field 1 5) / $(field 2 5)"
"$E2E_BINARY_DIR/tests/e2e/close-window" "$win"
wait "$E2E_PID" || true

# The same outage, but the run is stopped while it lasts; the requests sent just before the stop
# are answered 6 s later, after it.
RESPONDER_LOG=$E2E_TMP/stopped-run-responder.log
"$TESTHOST" responder "$E2E_HOST" -- --log "$RESPONDER_LOG" --schedule 20x25,dropx60,6000x50 --delay 20 >/dev/null
e2e_start_elant -h:127.0.0.1 -i:200 -a:1
win=$(e2e_window)
wait_notices 3 25
sleep 3
xdotool windowfocus --sync "$win"
xdotool key Escape
last_sent=$(grep -c '^request ' "$RESPONDER_LOG")
sleep 10
replied_after=$(grep -cE '^reply n=(8[5-9]|9[0-9]|1[0-9][0-9])' "$RESPONDER_LOG" || true)
[ "$last_sent" -gt 85 ] && [ "$last_sent" -lt 115 ] ||
  fail "the stop came after $last_sent requests, not between the silence and the first late reply"
[ "$replied_after" -ge 1 ] || fail "no reply came after the stop"
[ "$(notice_count)" -eq 3 ] || fail "a stopped run sent a notice: $(sed -n '4,$p' "$NOTICES")"
echo "stopped after $last_sent requests; $replied_after replies after the stop, no notice"
echo "PASSED"
