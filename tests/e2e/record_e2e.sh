#!/usr/bin/env bash
# elant --record FILE against a test host with loss, duplicates and a silence longer than the
# echo time-out: the CSV holds one line per request, matching the responder's own log request by
# request (a drop is a time-out, anything answered a reply with the time the responder held it).
source "$(dirname "$0")/lib.sh"
e2e_require
e2e_setup --delay 5

RESPONDER_LOG=$E2E_TMP/responder.log
SCHEDULE=5x10,drop,5x5,dropx2,5:dupx10,dropx110,5x15
"$TESTHOST" responder "$E2E_HOST" -- --log "$RESPONDER_LOG" --schedule "$SCHEDULE" --delay 5 >/dev/null
RECORD=$E2E_TMP/record.csv
printf 'sent_utc,host,request,status,rtt_ms\n2026-01-01T00:00:00.000Z,earlier.example,0,reply,1\n' >"$RECORD"

e2e_start_elant --record "$RECORD" -h:127.0.0.1 -i:100 -a:1
win=$(e2e_window)
e2e_wait_title "$win" "Echolant: 127.0.0.1" 5
# 153 scheduled requests take about 15 s at 100 ms.
for _ in $(seq 300); do
  [ "$(grep -c '^request ' "$RESPONDER_LOG")" -ge 160 ] && break
  sleep 0.1
done
xdotool windowfocus --sync "$win"
xdotool key Escape
sleep 0.5
requests=$(grep -c '^request ' "$RESPONDER_LOG")
# Every fate is final 10 s after the last send.
for _ in $(seq 150); do
  [ "$(($(wc -l <"$RECORD") - 2))" -ge "$requests" ] && break
  sleep 0.1
done
"$E2E_BINARY_DIR/tests/e2e/close-window" "$win"
wait "$E2E_PID" || true

head -n 2 "$RECORD" | cmp -s - <(printf 'sent_utc,host,request,status,rtt_ms\n2026-01-01T00:00:00.000Z,earlier.example,0,reply,1\n') ||
  fail "the earlier lines were not kept: $(head -n 3 "$RECORD")"
grep -c '^sent_utc' "$RECORD" | grep -qx 1 || fail "a second header was written"

# The responder's view: request number, and the time it held each answered one (ms).
awk '/^request /{split($2,a,"="); split($7,b,"="); act[a[2]]=b[2]}
     /^reply /{split($2,a,"="); split($4,b,"="); if (!(a[2] in held)) held[a[2]]=b[2]/1000}
     END{for (n in act) print n, (act[n]=="drop" ? "timeout" : "reply"), (n in held ? held[n] : "-")}' \
  "$RESPONDER_LOG" | sort -k1,1 >"$E2E_TMP/expected"
tail -n +3 "$RECORD" | awk -F, '{print $3, $4, ($5 == "" ? "-" : $5), $1, $2}' | sort -k1,1 >"$E2E_TMP/recorded"

[ "$(wc -l <"$E2E_TMP/recorded")" -eq "$requests" ] ||
  fail "$requests requests, $(wc -l <"$E2E_TMP/recorded") lines: $(cat "$RECORD")"
join "$E2E_TMP/expected" "$E2E_TMP/recorded" | awk -v requests="$requests" '
  { n=$1; want=$2; held=$3; got=$4; rtt=$5; sent=$6; host=$7
    if (host != "127.0.0.1" || sent !~ /^20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\.[0-9][0-9][0-9]Z$/) { print "line " n ": " $0; bad++ }
    if (want == "timeout" && (got != "timeout" || rtt != "-")) { print "request " n " was dropped, recorded " got " " rtt; bad++ }
    if (want == "reply" && (got != "reply" || rtt < held - 1 || rtt > held + 5)) { print "request " n " held " held " ms, recorded " got " " rtt; bad++ }
    if (got == "timeout") timeouts++
    matched++ }
  END { print matched " of " requests " requests matched, " timeouts " time-outs"; exit (bad > 0 || matched != requests) }' ||
  fail "the record does not match the responder's log"
echo "PASSED"
