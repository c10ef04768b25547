#!/usr/bin/env bash
# elant --headless against signals that come the moment it can take them, and against a standard
# output whose reader goes away. As soon as the process shows one of SIGTERM, SIGINT or SIGHUP
# caught (/proc/PID/status), each of the three does what it is for, even while a host's name
# server keeps it waiting at start: SIGHUP reloads, SIGTERM and SIGINT end it with status 0. A
# reader of standard output that ends costs the event lines only: the service goes on sending,
# says so once on standard error, and ends with status 0. With --record, SIGTERM leaves a line for
# every request the history has; a record file that cannot be opened is told once; a SIGHUP while
# the settings cannot be read keeps the hosts. Needs root and nftables; no display.
source "$(dirname "$0")/lib.sh"
e2e_require_tools ip nft
ELANT_HISTORY=$E2E_BINARY_DIR/tools/elant-history
e2e_require_built "$ELANT" "$ELANT_REG" "$ELANT_HISTORY"

E2E_HOST=elant-e2e-signals-$$
e2e_host_setup
# The test host's own resolver settings (ip netns exec puts them over /etc/resolv.conf there).
E2E_NETNS_ETC=/etc/netns/$E2E_HOST
trap 'rm -rf "$E2E_NETNS_ETC"; e2e_cleanup' EXIT
# A name server on the test host's loopback that never answers: its queries are dropped on the
# way in, so a lookup waits out the resolver's time-out (1 s per lookup; the pinger makes two).
mkdir -p "$E2E_NETNS_ETC"
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$E2E_NETNS_ETC/resolv.conf"
ip netns exec "$E2E_HOST" nft -f - <<EOF
table inet elant_dns {
  chain in { type filter hook input priority 0; udp dport 53 drop; tcp dport 53 drop; }
}
EOF

# start ARGS...: elant --headless in the test host; E2E_PID is the process itself (the wrapper
# execs it).
start() {
  "$TESTHOST" exec "$E2E_HOST" env ELANT_REGISTRY_DIR="$ELANT_REGISTRY_DIR" ELANT_HISTORY_DB="$ELANT_HISTORY_DB" \
    XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" "$ELANT" --headless "$@" &
  E2E_PID=$!
  E2E_APP_PIDS+=("$E2E_PID")
}

# until_caught PID: returns as soon as the process is elant and has a handler for SIGHUP, SIGINT
# or SIGTERM (bits 0, 1 and 14 of SigCgt). Builtins only, so that the signal follows at once.
until_caught() {
  local key value comm
  for _ in $(seq 200000); do
    comm=""
    read -r comm <"/proc/$1/comm" 2>/dev/null || fail "elant ended before it caught a signal"
    if [ "$comm" = elant ]; then
      while read -r key value; do
        [ "$key" = SigCgt: ] && (((16#$value & 0x4003) != 0)) && return 0
      done <"/proc/$1/status"
    fi
  done
  fail "elant never caught SIGTERM, SIGINT or SIGHUP"
}

# A host whose name server is silent comes first, so that starting the hosts takes a while.
hosts=(slow.test 127.0.0.1 127.0.0.2)

for signal in HUP TERM INT; do
  start -i:100 "${hosts[@]}" >"$E2E_TMP/out-$signal.log" 2>"$E2E_TMP/err-$signal.log"
  until_caught "$E2E_PID"
  kill "-$signal" "$E2E_PID"
  if [ "$signal" = HUP ]; then
    sleep 1
    kill -0 "$E2E_PID" 2>/dev/null || {
      status=0
      wait "$E2E_PID" || status=$?
      fail "an early SIGHUP ended elant with status $status: $(cat "$E2E_TMP/err-$signal.log")"
    }
    kill -TERM "$E2E_PID"
  fi
  # The signal is taken at once and acted on when the name server has had its time.
  e2e_wait_exit "$E2E_PID" 15 || fail "elant still runs 15 s after SIG$signal"
  status=0
  wait "$E2E_PID" || status=$?
  [ "$status" -eq 0 ] || fail "an early SIG$signal: exit status $status; elant said: $(cat "$E2E_TMP/err-$signal.log")"
  echo "SIG$signal as soon as it is caught: handled, status 0"
done

# The name server refuses from here on (nothing listens), so that a lookup fails at once.
ip netns exec "$E2E_HOST" nft delete table inet elant_dns

# Standard output into a pipe whose reader takes one line and ends. The board's rows name one
# host that answers and one that never resolves (its start-failed line is the first line); each
# row added later gives a line of its own at the SIGHUP that reads it.
reg() { "$ELANT_REG" add "$@" /f >/dev/null || fail "elant-reg add $*"; }
reg 'HKCU\Software\Hollin\Elant\Board\1' /v HostName /d 127.0.0.1
reg 'HKCU\Software\Hollin\Elant\Board\1' /v Interval /t REG_DWORD /d 100
reg 'HKCU\Software\Hollin\Elant\Board\2' /v HostName /d 'no such host'
mkfifo "$E2E_TMP/out.fifo"
head -n 1 <"$E2E_TMP/out.fifo" >"$E2E_TMP/first.log" &
reader=$!
start >"$E2E_TMP/out.fifo" 2>"$E2E_TMP/err.log"
wait "$reader"
grep -q ' start-failed host="no such host" ' "$E2E_TMP/first.log" || fail "first line: $(cat "$E2E_TMP/first.log")"
for row in 3 4; do
  reg "HKCU\\Software\\Hollin\\Elant\\Board\\$row" /v HostName /d "no such host $row"
  kill -HUP "$E2E_PID"
  sleep 1
  kill -0 "$E2E_PID" 2>/dev/null || {
    status=0
    wait "$E2E_PID" || status=$?
    fail "a line to a closed standard output ended elant with status $status"
  }
done
[ "$(grep -c 'standard output cannot be written' "$E2E_TMP/err.log")" -eq 1 ] ||
  fail "the closed standard output was not told once: $(cat "$E2E_TMP/err.log")"
# The host is still watched.
before=$(grep -c '^request ' "$E2E_RESPONDER_LOG")
sleep 1
after=$(grep -c '^request ' "$E2E_RESPONDER_LOG")
[ "$after" -ge $((before + 5)) ] || fail "requests stopped with standard output: $before, then $after a second later"
kill -TERM "$E2E_PID"
e2e_wait_exit "$E2E_PID" 5 || fail "elant still runs 5 s after SIGTERM"
status=0
wait "$E2E_PID" || status=$?
[ "$status" -eq 0 ] || fail "SIGTERM after standard output closed: exit status $status"
echo "standard output closed: told once, requests went on ($before, then $after), status 0 at SIGTERM"

# A record file that cannot be opened (a folder) is told once, not once per host.
start --record "$E2E_TMP" 127.0.0.1 127.0.0.2 127.0.0.3 >/dev/null 2>"$E2E_TMP/record-err.log"
sleep 2
kill -TERM "$E2E_PID"
e2e_wait_exit "$E2E_PID" 5 || fail "elant still runs 5 s after SIGTERM"
[ "$(grep -c 'Cannot record to' "$E2E_TMP/record-err.log")" -eq 1 ] ||
  fail "--record to a folder: $(cat "$E2E_TMP/record-err.log")"
echo "--record to a folder: told once"

# With --record, SIGTERM comes while requests time out one after another: the record has a line for
# every request that the history has, the time-outs settled in the last moments included.
"$TESTHOST" responder "$E2E_HOST" -- --log "$E2E_TMP/silent.log" --drop-all >/dev/null
record=$E2E_TMP/record.csv
start --record "$record" -i:50 127.0.0.5 >/dev/null 2>"$E2E_TMP/record2-err.log"
for _ in $(seq 300); do
  [ "$(grep -cs ',timeout,$' "$record" || true)" -ge 30 ] && break
  sleep 0.1
done
kill -TERM "$E2E_PID"
e2e_wait_exit "$E2E_PID" 5 || fail "elant still runs 5 s after SIGTERM"
"$ELANT_HISTORY" export 127.0.0.5 -o "$E2E_TMP/history.csv" || fail "elant-history export failed"
recorded=$(grep -c ',timeout,$' "$record" || true)
kept=$(grep -c ',timeout,$' "$E2E_TMP/history.csv" || true)
[ "$recorded" -ge 30 ] && [ "$recorded" -eq "$kept" ] ||
  fail "at SIGTERM the record holds $recorded time-outs, the history $kept"
echo "--record at SIGTERM: $recorded time-outs in the record, $kept in the history"
"$TESTHOST" responder "$E2E_HOST" -- --log "$E2E_RESPONDER_LOG" >/dev/null

# SIGHUP while the settings cannot be read keeps the hosts watched, and says why.
# requests_grow: the responder sees the answering host's requests go on.
requests_grow() {
  local before after
  before=$(grep -c '^request ' "$E2E_RESPONDER_LOG")
  sleep 1
  after=$(grep -c '^request ' "$E2E_RESPONDER_LOG")
  [ "$after" -ge $((before + 5)) ] || fail "$1: requests stopped ($before, then $after a second later)"
}
start >/dev/null 2>"$E2E_TMP/reload-err.log"
requests_grow "at start"
settings=$ELANT_REGISTRY_DIR/HKEY_CURRENT_USER.db
printf '%04096d' 0 | dd of="$settings" conv=notrunc status=none
kill -HUP "$E2E_PID"
requests_grow "SIGHUP with the settings file damaged"
rm -f "$settings" && mkdir "$settings"
kill -HUP "$E2E_PID"
requests_grow "SIGHUP with a folder for the settings file"
grep -q 'is damaged: the hosts and alert rules stay as they were' "$E2E_TMP/reload-err.log" &&
  grep -q 'is not a file: the hosts and alert rules stay as they were' "$E2E_TMP/reload-err.log" ||
  fail "unreadable settings at SIGHUP were not told: $(cat "$E2E_TMP/reload-err.log")"
kill -TERM "$E2E_PID"
e2e_wait_exit "$E2E_PID" 5 || fail "elant still runs 5 s after SIGTERM"
echo "SIGHUP with unreadable settings: hosts kept, told on standard error"
echo "PASSED"
