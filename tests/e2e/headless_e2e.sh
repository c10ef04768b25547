#!/usr/bin/env bash
# elant --headless inside a test host against a responder that goes silent for a while: the
# event lines (outage, alert), an alert command run without a shell, the metrics page checked by
# promtool and compared with the responder's own record, SIGHUP re-reading the board's rows and
# the rules, and SIGTERM ending it with status 0 within 2 s. Needs root; no display.
source "$(dirname "$0")/lib.sh"
e2e_require_tools ip curl
e2e_require_built "$ELANT" "$ELANT_REG"

E2E_HOST=elant-e2e-headless-$$
# 30 replies, 120 requests unanswered (12 s at 100 ms: past the 10 s no-reply time), then replies.
e2e_host_setup --schedule 2x30,dropx120 --delay 2

reg() { "$ELANT_REG" add "$@" /f >/dev/null || fail "elant-reg add $*"; }
board=HKCU\\Software\\Hollin\\Elant\\Board\\1
reg "$board" /v HostName /d 127.0.0.1
reg "$board" /v Interval /t REG_DWORD /d 100
# A rule whose command holds what a shell would run; the marker file must never appear.
marker=$E2E_TMP/pwned
rule=HKCU\\Software\\Hollin\\Elant\\Alerts\\silence
reg "$rule" /v Metric /d loss
reg "$rule" /v Window /t REG_DWORD /d 20
reg "$rule" /v Raise /d 50
reg "$rule" /v Clear /d 0
# No path trace: its requests would reach the responder beside the counted ones.
reg "$rule" /v TraceSeconds /t REG_DWORD /d 0
reg "$rule" /v Command /d "/usr/bin/printenv ELANT_RULE ELANT_STATE \$(touch $marker) ;touch $marker"

port=9464
metrics() { "$TESTHOST" exec "$E2E_HOST" curl -sS --max-time 10 "http://127.0.0.1:$port/metrics" "$@"; }
# value NAME: the sample's value from the latest scrape.
value() { awk -v n="$1" '$1 ~ "^"n"\\{" { print $2 }' "$E2E_TMP/scrape.txt"; }

"$TESTHOST" exec "$E2E_HOST" env ELANT_REGISTRY_DIR="$ELANT_REGISTRY_DIR" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
  "$ELANT" --headless --metrics "127.0.0.1:$port" >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log" &
wrapper=$!
E2E_APP_PIDS+=("$wrapper")

# wait_for PATTERN FILE SECONDS
wait_for() {
  local _
  for _ in $(seq $(($3 * 10))); do
    grep -qE "$1" "$2" && return 0
    kill -0 "$wrapper" 2>/dev/null || fail "elant ended early: $(cat "$E2E_TMP/err.log")"
    sleep 0.1
  done
  fail "no '$1' in $2 after $3 s: $(cat "$2")"
}
wait_for 'metrics at http://127\.0\.0\.1:9464/metrics' "$E2E_TMP/err.log" 20
# A second copy on the same port is a clear one-line error at start-up.
status=0
"$TESTHOST" exec "$E2E_HOST" env ELANT_REGISTRY_DIR="$ELANT_REGISTRY_DIR" \
  "$ELANT" --headless --metrics "127.0.0.1:$port" 127.0.0.1 >/dev/null 2>"$E2E_TMP/second.log" || status=$?
[ "$status" -ne 0 ] && [ "$(wc -l <"$E2E_TMP/second.log")" -eq 1 ] &&
  grep -q 'cannot serve metrics on 127.0.0.1:9464' "$E2E_TMP/second.log" ||
  fail "a port in use gave status $status and: $(cat "$E2E_TMP/second.log")"

ts='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]{12}Z'
wait_for "$ts alert-raised host=127\.0\.0\.1 address=127\.0\.0\.1 rule=silence metric=loss value=[0-9.]+ threshold=50$" "$E2E_TMP/out.log" 60
wait_for "$ts outage-began host=127\.0\.0\.1 address=127\.0\.0\.1 last_reply=" "$E2E_TMP/out.log" 60
wait_for "$ts outage-ended host=127\.0\.0\.1 address=127\.0\.0\.1 seconds=[0-9.]+ lost=1[0-9][0-9]$" "$E2E_TMP/out.log" 60
wait_for "$ts alert-cleared host=127\.0\.0\.1 address=127\.0\.0\.1 rule=silence metric=loss value=0 threshold=0$" "$E2E_TMP/out.log" 60
# The command ran with the alert in its environment and its words as written, no shell between.
wait_for '^cleared$' "$E2E_TMP/err.log" 30
grep -qxF 'silence' "$E2E_TMP/err.log" || fail "the command did not see ELANT_RULE: $(cat "$E2E_TMP/err.log")"
grep -q 'alert command of rule silence (raised, host 127.0.0.1) failed with exit status 1' "$E2E_TMP/err.log" ||
  fail "the command's failure (printenv finds no variable '\$(touch') was not reported: $(cat "$E2E_TMP/err.log")"
[ ! -e "$marker" ] || fail "an alert command's words were run by a shell"

metrics -H 'Accept: application/openmetrics-text; version=1.0.0' >"$E2E_TMP/openmetrics.txt"
[ "$(tail -n 1 "$E2E_TMP/openmetrics.txt")" = "# EOF" ] || fail "OpenMetrics page does not end in # EOF"

# The unanswered requests settle when their 10 s time-out passes; wait for a moment when every
# request sent has settled (each reply takes 2 ms of the 100 ms between requests).
settled=""
for _ in $(seq 300); do
  metrics >"$E2E_TMP/scrape.txt"
  if [ $(($(value elant_replies_total) + $(value elant_lost_total))) -eq "$(value elant_requests_total)" ]; then
    settled=yes
    break
  fi
  sleep 0.1
done
[ -n "$settled" ] || fail "requests never settled: $(cat "$E2E_TMP/scrape.txt")"

# SIGHUP with a new interval for the row: the run restarts (one request at once, the next in an
# hour), so the counts settle and can be compared with the responder's own record. The rule goes.
"$ELANT_REG" delete "HKCU\\Software\\Hollin\\Elant\\Alerts" /f >/dev/null
reg "$board" /v Interval /t REG_DWORD /d 3600000
pid=$(pgrep -P "$wrapper" -x elant || echo "$wrapper")
kill -HUP "$pid"
sleep 2
kill -0 "$wrapper" 2>/dev/null || fail "SIGHUP ended elant: $(cat "$E2E_TMP/err.log")"
metrics >"$E2E_TMP/scrape.txt"
! grep -q '^elant_alert_active{' "$E2E_TMP/scrape.txt" || fail "the rule removed before SIGHUP is still judged"

requests=$(value elant_requests_total)
replies=$(value elant_replies_total)
lost=$(value elant_lost_total)
seen=$(grep -c '^request ' "$E2E_RESPONDER_LOG")
answered=$(grep -c '^reply ' "$E2E_RESPONDER_LOG")
dropped=$(grep -c 'action=drop' "$E2E_RESPONDER_LOG")
echo "elant: requests=$requests replies=$replies lost=$lost; responder: requests=$seen replies=$answered dropped=$dropped"
[ "$requests" -eq "$seen" ] || fail "elant_requests_total $requests, the responder saw $seen"
[ "$lost" -eq "$dropped" ] || fail "elant_lost_total $lost, the responder dropped $dropped"
# A reply still on its way when the run restarted belongs to no run any more.
[ "$replies" -le "$answered" ] && [ "$replies" -ge $((answered - 1)) ] ||
  fail "elant_replies_total $replies, the responder answered $answered"
[ "$(value elant_rtt_seconds_count)" -eq "$replies" ] || fail "histogram count differs from replies"
[ "$(awk '$1 ~ /^elant_rtt_seconds_bucket\{.*le="\+Inf"\}/ { print $2 }' "$E2E_TMP/scrape.txt")" -eq "$replies" ] ||
  fail "the +Inf bucket differs from replies"
[ "$(value elant_up)" -eq 1 ] || fail "elant_up is not 1"

if command -v promtool >/dev/null; then
  promtool check metrics <"$E2E_TMP/scrape.txt" >"$E2E_TMP/promtool.log" 2>&1 ||
    fail "promtool check metrics: $(cat "$E2E_TMP/promtool.log")"
  echo "promtool check metrics: clean"
else
  echo "promtool not installed (Debian prometheus): the page's lint is not checked"
fi

kill -TERM "$pid"
e2e_wait_exit "$wrapper" 2 || fail "elant still runs 2 s after SIGTERM"
status=0
wait "$wrapper" || status=$?
[ "$status" -eq 0 ] || fail "SIGTERM: exit status $status; elant said: $(cat "$E2E_TMP/err.log")"
echo "SIGTERM: ended with status 0"

# SIGINT the same, with the hosts from the command line and every request recorded to a file.
record=$E2E_TMP/record.csv
"$TESTHOST" exec "$E2E_HOST" env ELANT_REGISTRY_DIR="$ELANT_REGISTRY_DIR" \
  "$ELANT" --headless --record "$record" -i:50 127.0.0.1 >"$E2E_TMP/out2.log" 2>"$E2E_TMP/err2.log" &
wrapper=$!
E2E_APP_PIDS+=("$wrapper")
for _ in $(seq 200); do
  n=$(grep -cs ',reply,' "$record" || true)
  [ "${n:-0}" -ge 10 ] && break
  sleep 0.1
done
kill -INT "$wrapper"
e2e_wait_exit "$wrapper" 2 || fail "elant still runs 2 s after SIGINT"
status=0
wait "$wrapper" || status=$?
[ "$status" -eq 0 ] || fail "SIGINT: exit status $status; elant said: $(cat "$E2E_TMP/err2.log")"
[ "$(head -n 1 "$record")" = "sent_utc,host,request,status,rtt_ms" ] || fail "record file header: $(head -n 1 "$record")"
replies=$(grep -c ',127\.0\.0\.1,[0-9]*,reply,[0-9]*$' "$record" || true)
[ "$replies" -ge 10 ] || fail "record file holds $replies replies: $(cat "$record")"
echo "SIGINT: ended with status 0; $replies replies recorded"
echo "PASSED"
