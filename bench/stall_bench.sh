#!/usr/bin/env bash
# The send spacing of the headless service while its main thread is kept busy (root). Usage:
#   bench/stall_bench.sh [BUILD-DIR] [SECONDS]      (defaults build/default, 20)
# In a test host where the kernel itself answers every 127.x address, `elant --headless` watches
# 32 addresses (127.0.0.2 on) at 50 ms for SECONDS per case, while elant-icmp-arrivals records the
# kernel's arrival stamp of every request. Cases, in turn:
#   quiet     nothing else;
#   dead-dns  a 33rd host is a name whose name server never answers (the namespace's resolv.conf
#             names an address inside it where a socket takes the queries and answers none);
#   scrapes   --metrics, with 16 clients scraping back to back, each on a kept-alive connection
#             where it writes 8 requests at once and then reads their answers (pipelining);
#   sighup    SIGHUP 100 times a second (the service re-reads its settings at each), sent by one
#             process on a 10 ms beat;
#   sighup-200-rows  the same with no hosts named: the service watches the board's 200 saved rows
#             (the 32 addresses at 50 ms, 168 more at 1000 ms), read again at each SIGHUP;
#   settings-locked  the 32 addresses as board rows; 3 s in, another program takes the settings
#             file's write lock (an exclusive SQLite transaction) for 10 s, and a SIGHUP comes
#             1 s after that: the reload waits for the lock;
#   alert-flood  a rule raised at the first reply runs `yes`, whose output the service copies to
#             its standard error, a pipe read at 2.5 KB/s (the command's 10 s limit ends it);
#   board-quiet  the 32 addresses as rows of the board (elant-board-history-bench, offscreen),
#             nothing else: the next case's peer, run just before it;
#   history-window  the same board over a history of 10 M requests of one host at 250 ms (the last
#             29 days, made once per run with elant-history-bench fill, or the file named by
#             ELANT_BENCH_HISTORY, made if missing and kept); 4 s in, File > History…, that host,
#             then "Last 30 days". The driver prints how long each step took and the longest
#             time its main thread went without running a 10 ms timer; SECONDS of 25 or more
#             keep the whole of a slow opening inside the measured span.
# ELANT_BENCH_CASES picks cases by name (all by default). The load average is printed per case.
# Per case: requests seen per host against those due, and the spacing of each host's requests as
# the host's kernel stamped them (median, 99th percentile and maximum over all hosts); the same for
# the peer, fping -l -p 50 -i 1 on the same 32 addresses in a test host of its own, run side by
# side under the same load (where the machine itself holds a sender back); with ELANT_BENCH_FLOOR=1
# also the floor, the bare sender thread of elant-board-floor (offscreen) on 32 more addresses
# (127.0.2.x) in fping's test host, each on its own beat and spread evenly as the service's are not;
# at the end, each board case's p99 and maximum against board-quiet's of the same run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
seconds=${2:-20}
testhost=$here/tests/testhost/testhost.sh
elant=$build/src/app/elant
reg=$build/tools/elant-reg
arrivals=$build/bench/elant-icmp-arrivals
board=$build/bench/elant-board-history-bench
history_db=${ELANT_BENCH_HISTORY:-}
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 77; }
command -v fping >/dev/null || { echo "fping is missing" >&2; exit 1; }

tmp=$(mktemp -d)
host=elant-stall-$$
peer_host=elant-stall-peer-$$
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$testhost" destroy "$host" >/dev/null 2>&1 || true
  "$testhost" destroy "$peer_host" >/dev/null 2>&1 || true
  rm -rf "/etc/netns/$host"; [ -n "${ELANT_BENCH_KEEP:-}" ] && cp -r "$tmp" "$ELANT_BENCH_KEEP"; rm -rf "$tmp"
}
trap cleanup EXIT
"$testhost" create "$host" >/dev/null
"$testhost" exec "$host" sysctl -q -w net.ipv4.icmp_echo_ignore_all=0
"$testhost" create "$peer_host" >/dev/null
"$testhost" exec "$peer_host" sysctl -q -w net.ipv4.icmp_echo_ignore_all=0
# A name server that never answers: a socket on the namespace's 127.0.0.53:53 that takes every
# query and reads none (no port-unreachable error either), named by the namespace's resolv.conf.
"$testhost" exec "$host" python3 -c 'import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.53", 53)); time.sleep(100000)' &
pids+=($!)
mkdir -p "/etc/netns/$host"
printf 'nameserver 127.0.0.53\noptions timeout:5 attempts:2\n' >"/etc/netns/$host/resolv.conf"

addresses=()
for i in $(seq 2 33); do addresses+=("127.0.0.$i"); done
export XDG_RUNTIME_DIR=$tmp/runtime XDG_DATA_HOME=$tmp/data
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"

# The large history, made before any case runs so that its writing loads none of them.
case " ${ELANT_BENCH_CASES:-history-window} " in
  *" history-window "*)
    [ -n "$history_db" ] || history_db=$tmp/history.db
    if [ ! -e "$history_db" ]; then
      echo "making a history of 10 M requests in $history_db"
      QT_QPA_PLATFORM=offscreen "$build/bench/elant-history-bench" fill "$history_db" 10000000 250 |
        grep -E '^(requests|write_seconds)='
    fi
    ;;
esac
declare -A p99s maxes

# board_rows N-FAST N-SLOW: a settings file with the 32 addresses at 50 ms as board rows, then
# N-SLOW more (127.0.1.x) at 1000 ms.
board_rows() {
  local i=0 a file=$tmp/rows.reg
  {
    printf 'Windows Registry Editor Version 5.00\n\n'
    for a in "${addresses[@]:0:$1}"; do
      i=$((i + 1))
      printf '[HKEY_CURRENT_USER\\Software\\Hollin\\Elant\\Board\\%d]\n"HostName"="%s"\n"Interval"=dword:%08x\n\n' "$i" "$a" 50
    done
    for a in $(seq 2 $(($2 + 1))); do
      i=$((i + 1))
      printf '[HKEY_CURRENT_USER\\Software\\Hollin\\Elant\\Board\\%d]\n"HostName"="127.0.1.%d"\n"Interval"=dword:%08x\n\n' "$i" "$a" 1000
    done
  } >"$file"
  "$reg" import "$file" >/dev/null
}

# The process of that name inside the test host.
pid_in() {
  local pid
  for pid in $(ip netns pids "$host"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$1" ] && { echo "$pid"; return; }
  done
  true
}

# spacing_figures NAME FILE [PREFIX]: of the arrivals "MICROSECONDS ADDRESS" of the 32 addresses,
# from 2 s after the first for SECONDS - 3 s, requests per host against those due, and the spacing
# of each host's requests over all hosts. Only addresses starting with PREFIX count (127.0.0.: the
# 200-row case has slower rows on 127.0.1.x).
spacing_figures() {
  grep -F " ${3:-127.0.0.}" "$2" | sort -n | awk -v name="$1" -v span=$(((seconds - 3) * 1000000)) '
    NR == 1 { first = $1 }
    $1 - first < 2000000 || $1 - first >= 2000000 + span { next }
    { n[$2]++; if ($2 in last) gaps[++k] = ($1 - last[$2]) / 1000.0; last[$2] = $1 }
    END {
      for (i = 2; i <= k; i++) { x = gaps[i]; for (j = i - 1; j >= 1 && gaps[j] > x; j--) gaps[j + 1] = gaps[j]; gaps[j + 1] = x }
      due = span / 50000; mn = -1; hosts = 0
      for (h in n) { hosts++; if (mn < 0 || n[h] < mn) mn = n[h] }
      printf "%-15s hosts %d, requests per host: fewest %d of %d due; spacing median %.3f ms, p99 %.3f ms, max %.3f ms\n",
        name, hosts, mn, due, gaps[int((k + 1) / 2)], gaps[int(k * 0.99)], gaps[k]
    }'
}

# stall_case NAME EXTRA-HOSTS... -- EXTRA-OPTIONS...: one run; prints its figures.
stall_case() {
  local name=$1
  shift
  local extra=() options=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do extra+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  options=("$@")
  case " ${ELANT_BENCH_CASES:-$name} " in *" $name "*) ;; *) return 0 ;; esac
  # Each case with settings of its own.
  export ELANT_REGISTRY_DIR=$tmp/registry-$name
  mkdir -p "$ELANT_REGISTRY_DIR"
  local named=("${addresses[@]}" "${extra[@]}" -i:50)
  local program=("$elant" --headless) comm=elant
  case $name in
    board-quiet | history-window)
      # The board with the history file of this run; the History window opens 4 s in (or never).
      program=(env QT_QPA_PLATFORM=offscreen "ELANT_HISTORY_DB=${history_db:-$tmp/board-history.db}" "$board"
        "$([ "$name" = history-window ] && echo 4000 || echo 0)" bench.host -a:1)
      comm=$(basename "$board" | cut -c1-15)
      ;;
    sighup-200-rows) board_rows 32 168; named=() ;;
    settings-locked) board_rows 32 0; named=() ;;
    alert-flood)
      local rule='HKCU\Software\Hollin\Elant\Alerts\flood'
      "$reg" add "$rule" /v Host /d 127.0.0.2 /f >/dev/null
      "$reg" add "$rule" /v Metric /d rtt /f >/dev/null
      "$reg" add "$rule" /v Window /t REG_DWORD /d 1 /f >/dev/null
      "$reg" add "$rule" /v Raise /d 0.001 /f >/dev/null
      "$reg" add "$rule" /v Clear /d 0 /f >/dev/null
      "$reg" add "$rule" /v Command /d /usr/bin/yes /f >/dev/null
      ;;
  esac
  local load0
  load0=$(cut -d' ' -f1-3 /proc/loadavg)
  "$testhost" exec "$host" "$arrivals" $((seconds + 4)) --by-destination >"$tmp/arrivals" &
  local capture=$!
  "$testhost" exec "$peer_host" "$arrivals" $((seconds + 4)) --by-destination >"$tmp/peer_arrivals" &
  local peer_capture=$!
  until grep -q listening "$tmp/arrivals" 2>/dev/null && grep -q listening "$tmp/peer_arrivals" 2>/dev/null; do
    sleep 0.05
  done
  "$testhost" exec "$peer_host" timeout -s INT $((seconds + 1)) fping -l -q -p 50 -i 1 "${addresses[@]}" \
    >/dev/null 2>&1 &
  local peer=$! floor=""
  if [ -n "${ELANT_BENCH_FLOOR:-}" ]; then
    "$testhost" exec "$peer_host" timeout -s INT $((seconds + 1)) env QT_QPA_PLATFORM=offscreen \
      "$build/bench/elant-board-floor" 50 $(seq -f 127.0.2.%g 2 33) >/dev/null 2>&1 &
    floor=$!
  fi
  if [ "$name" = alert-flood ]; then
    # The service's standard error is a pipe read 256 bytes every 100 ms.
    "$testhost" exec "$host" "${program[@]}" "${options[@]}" "${named[@]}" >"$tmp/elant.out" 2> >(
      python3 -c 'import sys, time
while sys.stdin.buffer.read(256): time.sleep(0.1)' >/dev/null) &
  else
    "$testhost" exec "$host" "${program[@]}" "${options[@]}" "${named[@]}" >"$tmp/elant.out" 2>"$tmp/elant.err" &
  fi
  local launcher=$!
  sleep 1
  local elant_pid load=()
  elant_pid=$(pid_in "$comm")
  case $name in
    scrapes)
      # Each client keeps one connection and writes 8 requests at once, then reads their 8
      # answers, over and over; no process is started per scrape.
      local c
      for c in $(seq 16); do
        "$testhost" exec "$host" python3 -c 'import socket
request = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" * 8
while True:
    try:
        s = socket.create_connection(("127.0.0.1", 9464))
    except OSError:
        continue
    f = s.makefile("rb")
    try:
        while True:
            s.sendall(request)
            for _ in range(8):
                length = 0
                while (line := f.readline()) not in (b"\r\n", b""):
                    if line.lower().startswith(b"content-length:"): length = int(line.split(b":")[1])
                if not line: raise OSError
                f.read(length)
    except OSError:
        s.close()' &
        load+=($!)
      done
      ;;
    sighup | sighup-200-rows)
      # Every 10 ms on the clock, from one process (no process started per signal).
      python3 -c 'import os, signal, sys, time
pid = int(sys.argv[1]); due = time.monotonic()
while True:
    os.kill(pid, signal.SIGHUP)
    due += 0.01
    time.sleep(max(0, due - time.monotonic()))' "$elant_pid" 2>/dev/null &
      load+=($!)
      ;;
    settings-locked)
      python3 -c 'import sqlite3, sys, time
time.sleep(2)
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
time.sleep(10)
db.execute("ROLLBACK")' "$ELANT_REGISTRY_DIR/HKEY_CURRENT_USER.db" >"$tmp/lock.out" &
      load+=($!)
      bash -c "until grep -q locked '$tmp/lock.out'; do sleep 0.05; done; sleep 1; kill -HUP $elant_pid" &
      load+=($!)
      ;;
  esac
  sleep "$seconds"
  local p
  for p in "${load[@]}"; do kill "$p" 2>/dev/null || true; pkill -P "$p" 2>/dev/null || true; done
  # SIGTERM should end the service within 2 s; one that does not end is killed after 10 s.
  local t_term=$EPOCHREALTIME ended=""
  kill -TERM "$elant_pid" 2>/dev/null || true
  for _ in $(seq 200); do
    kill -0 "$elant_pid" 2>/dev/null || { ended=yes; break; }
    sleep 0.05
  done
  local term_s
  term_s=$(awk -v a="$t_term" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  [ -n "$ended" ] || kill -KILL "$elant_pid" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
  wait "$peer" $floor 2>/dev/null || true
  wait "$capture" "$peer_capture" 2>/dev/null || true
  local figures
  figures=$(spacing_figures "$name" "$tmp/arrivals")
  echo "$figures"
  spacing_figures "  fping" "$tmp/peer_arrivals"
  [ -z "$floor" ] || spacing_figures "  floor" "$tmp/peer_arrivals" 127.0.2.
  p99s[$name]=$(sed -E 's/.* p99 ([0-9.]+) ms.*/\1/' <<<"$figures")
  maxes[$name]=$(sed -E 's/.* max ([0-9.]+) ms.*/\1/' <<<"$figures")
  # What the board's driver measured on its main thread.
  [ "$comm" = elant ] || sed 's/^/                /' "$tmp/elant.out"
  echo "                load average $load0 at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end;" \
    "$([ -n "$ended" ] && echo "SIGTERM ended it in $term_s s" || echo "SIGTERM did not end it in $term_s s (killed)")"
}

stall_case quiet
stall_case dead-dns dead.example --
stall_case scrapes -- --metrics 127.0.0.1:9464
stall_case sighup
stall_case sighup-200-rows
stall_case settings-locked
stall_case alert-flood
stall_case board-quiet
stall_case history-window

if [ -n "${p99s[board-quiet]:-}" ] && [ -n "${p99s[history-window]:-}" ]; then
  awk -v p="${p99s[history-window]}" -v pq="${p99s[board-quiet]}" -v m="${maxes[history-window]}" \
    -v mq="${maxes[board-quiet]}" 'BEGIN {
      printf "history-window against board-quiet: p99 %.3f / %.3f ms = %.2fx, max %.3f / %.3f ms = %.2fx\n",
        p, pq, p / pq, m, mq, m / mq }'
fi
