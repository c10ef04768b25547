#!/usr/bin/env bash
# The board against fping, and one row against iputils ping, on a virtual display (root). Usage:
#   bench/board_bench.sh [BUILD-DIR] [SECONDS]      (defaults build/default, 60)
# ELANT_BENCH_CASES picks cases by their rows ("32", "32 1"; all three by default).
# ELANT_BENCH_PERF=FILE records a profile of the board per case (perf record -g) into FILE.ROWS;
# ELANT_BENCH_PERF_ARGS adds options to perf record (e.g. "-e sched:sched_switch": where it sleeps).
# In a test host where the kernel itself answers every 127.x address, each case runs the board, its
# peer and the board's floor side by side for SECONDS, the peer and the floor in test hosts of their
# own. The floor (elant-board-floor) is a bare Qt window of the same rows, labels and graphs, drawn
# 20 times a second, fed by a bare sender thread: the least a Qt board can cost.
#   32 rows   elant --board 127.0.0.2 ... 127.0.0.33 -i:50   against fping -l -p 50 -i 1
#   256 rows  elant --board 127.0.0.2 ... -i:200             against fping -l -p 200 -i 0.5
#   1 row     elant --board 127.0.0.2 -i:50                  against ping -i 0.05
# Per case: requests per row against the peer's (lowest and highest), the spacing of each row's
# requests as the host's kernel stamped their arrival (median and 99th percentile, the worst row),
# the most requests of the board within any 1 ms, the whole program's CPU per 1000 requests and
# its ratio to the peer's, the X server's CPU per 1000 requests beside it, RSS and threads, per
# thread of the board its CPU per 1000 requests and context switches per request, and the peer's
# spacing by the same stamps, and the floor's CPU per 1000 requests and ratio to the peer's. Every
# host captures the arrivals alike, so every sender pays alike.
here=$(cd "$(dirname "$0")/.." && pwd)
export ELANT_SOURCE_DIR=$here
export ELANT_BINARY_DIR=$(cd "${1:-$here/build/default}" && pwd)
seconds=${2:-60}
source "$here/tests/e2e/lib.sh"
e2e_require
command -v fping >/dev/null || skip "fping is not installed"
command -v ping >/dev/null || skip "iputils ping is not installed"
e2e_setup --delay 1
tmp=$E2E_TMP
peer_host=elant-bench-peer-$$
floor_host=elant-bench-floor-$$
bench_cleanup() {
  "$TESTHOST" destroy "$peer_host" >/dev/null 2>&1 || true
  "$TESTHOST" destroy "$floor_host" >/dev/null 2>&1 || true
  e2e_cleanup
}
trap bench_cleanup EXIT
# The kernel answers in both hosts: no responder, echo replies switched back on.
"$TESTHOST" stop-responder "$E2E_HOST" >/dev/null
"$TESTHOST" create "$peer_host" >/dev/null
"$TESTHOST" create "$floor_host" >/dev/null
for host in "$E2E_HOST" "$peer_host" "$floor_host"; do
  "$TESTHOST" exec "$host" sysctl -q -w net.ipv4.icmp_echo_ignore_all=0
done

clk=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
# One line per thread of PID: thread id, name, CPU ticks, context switches (voluntary + not).
thread_stats() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" -v name="$(tr ' ' _ <"$task/comm")" \
      'FNR == NR { cpu = $14 + $15; next } /ctxt_switches/ { sw += $2 } END { print tid, name, cpu, sw }' \
      <(sed 's/^.*) //; s/^/x x /' "$task/stat") "$task/status" 2>/dev/null
  done
}

# N loopback addresses from 127.0.0.2 on.
addresses() {
  local i
  for i in $(seq 2 $(($1 + 1))); do echo "127.0.$((i / 256)).$((i % 256))"; done
}

# worst_spacing FILE: of the lines "MICROSECONDS ADDRESS" in time order, the spacing of each
# address's arrivals in ms; prints the worst address's median and the worst address's p99.
worst_spacing() {
  awk '
    {
      if ($2 in last) { gap = ($1 - last[$2]) / 1000.0; gaps[$2] = gaps[$2] " " gap }
      last[$2] = $1
    }
    function sortnum(a, k,   i, j, x) { for (i = 2; i <= k; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x } }
    END {
      worst50 = 0; worst99 = 0
      for (h in gaps) {
        k = split(substr(gaps[h], 2), g, " ")
        sortnum(g, k)
        m50 = g[int((k + 1) / 2)]; m99 = g[int(k * 0.99) < 1 ? 1 : int(k * 0.99)]
        if (m50 > worst50) worst50 = m50
        if (m99 > worst99) worst99 = m99
      }
      printf "%.3f %.3f\n", worst50, worst99
    }' "$1"
}

# in_span SKIP-SECONDS FILE: the lines of FILE (arrivals in time order) within the measured span,
# which starts SKIP-SECONDS - 1 after the first arrival (the moment the CPU count starts) and lasts
# SECONDS.
in_span() {
  awk -v skip_us=$((($1 - 1) * 1000000)) -v span_us=$((seconds * 1000000)) '
    NR == 1 { first = $1 } { if ($1 - first >= skip_us && $1 - first < skip_us + span_us) print }' "$2"
}

# board_case ROWS INTERVAL-MS PEER...: one side-by-side run; prints the case's figures.
board_case() {
  local rows=$1 interval=$2
  shift 2
  local hosts capture_pid peer_capture_pid floor_capture_pid peer_pid elant_pid floor_pid e0 x0 f0 e1 x1 f1 rss threads
  mapfile -t hosts < <(addresses "$rows")
  # The same arrival capture in both hosts: its raw socket's copy of each request is work the
  # sender's own sendto does, and both sides pay for it alike.
  "$TESTHOST" exec "$E2E_HOST" "$E2E_BINARY_DIR/bench/elant-icmp-arrivals" $((seconds + 20)) --by-destination \
    >"$tmp/arrivals" &
  capture_pid=$!
  "$TESTHOST" exec "$peer_host" "$E2E_BINARY_DIR/bench/elant-icmp-arrivals" $((seconds + 20)) --by-destination \
    >"$tmp/peer_arrivals" &
  peer_capture_pid=$!
  "$TESTHOST" exec "$floor_host" "$E2E_BINARY_DIR/bench/elant-icmp-arrivals" $((seconds + 20)) --by-destination \
    >"$tmp/floor_arrivals" &
  floor_capture_pid=$!
  until grep -q listening "$tmp/arrivals" 2>/dev/null && grep -q listening "$tmp/peer_arrivals" 2>/dev/null &&
    grep -q listening "$tmp/floor_arrivals" 2>/dev/null; do
    sleep 0.05
  done
  "$TESTHOST" exec "$floor_host" env DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
    "$E2E_BINARY_DIR/bench/elant-board-floor" "$interval" "${hosts[@]}" >"$tmp/floor.log" 2>&1 &
  floor_pid=$!
  e2e_start_elant --board "${hosts[@]}" "-i:$interval" -a:1
  win=$(e2e_window)
  elant_pid=$(xdotool getwindowpid "$win")
  # The rows start after the one-second countdown; measure from a moment after that.
  sleep 3
  "$TESTHOST" exec "$peer_host" bash -c "timeout -s INT $seconds $* ${hosts[*]} 2>&1; times" >"$tmp/peer" 2>&1 &
  peer_pid=$!
  local t0=$EPOCHREALTIME
  e0=$(cpu_ticks "$elant_pid")
  x0=$(cpu_ticks "$E2E_XVFB_PID")
  f0=$(cpu_ticks "$floor_pid")
  thread_stats "$elant_pid" >"$tmp/threads0"
  if [ -n "${ELANT_BENCH_PERF:-}" ]; then
    # shellcheck disable=SC2086 # ELANT_BENCH_PERF_ARGS: more options, split by words
    perf record -q -g ${ELANT_BENCH_PERF_ARGS:-} -p "$elant_pid" -o "$ELANT_BENCH_PERF.$rows" -- sleep "$seconds" >/dev/null 2>&1
  else
    sleep "$seconds"
  fi
  thread_stats "$elant_pid" >"$tmp/threads1"
  e1=$(cpu_ticks "$elant_pid")
  x1=$(cpu_ticks "$E2E_XVFB_PID")
  f1=$(cpu_ticks "$floor_pid")
  local t1=$EPOCHREALTIME
  rss=$(status_kb "$elant_pid" VmRSS)
  threads=$(status_kb "$elant_pid" Threads)
  kill "$elant_pid" 2>/dev/null || true
  wait "$E2E_PID" 2>/dev/null || true
  wait "$peer_pid" 2>/dev/null || true
  kill "$floor_pid" 2>/dev/null || true
  wait "$floor_pid" 2>/dev/null || true
  kill "$capture_pid" "$peer_capture_pid" "$floor_capture_pid" 2>/dev/null || true
  wait "$capture_pid" "$peer_capture_pid" "$floor_capture_pid" 2>/dev/null || true

  # The board's requests within the measured span, by the host's monotonic arrival stamps: the
  # span is placed by the first arrival after the countdown and lasts SECONDS.
  grep -v listening "$tmp/arrivals" | sort -n >"$tmp/all"
  in_span 3 "$tmp/all" >"$tmp/span"
  # Peer's counts per address: fping's summary ("127.0.0.2 : xmt/rcv/%loss = 1200/1200/0%"), or
  # ping's "N packets transmitted".
  local peer_min peer_max peer_total peer_cpu peer50 peer99
  if grep -q 'xmt/rcv' "$tmp/peer"; then
    read -r peer_min peer_max peer_total < <(sed -n 's|.* = \([0-9]*\)/.*|\1|p' "$tmp/peer" |
      awk 'NR == 1 || $1 < mn { mn = $1 } $1 > mx { mx = $1 } { t += $1 } END { print mn, mx, t }')
  else
    peer_total=$(sed -n 's/^\([0-9]*\) packets transmitted.*/\1/p' "$tmp/peer")
    peer_min=$peer_total
    peer_max=$peer_total
  fi
  peer_cpu=$(tail -n 1 "$tmp/peer" | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }')

  awk -v rows="$rows" -v cpu=$((e1 - e0)) -v xcpu=$((x1 - x0)) -v clk="$clk" -v rss="$rss" -v threads="$threads" \
    -v pmin="${peer_min:-0}" -v pmax="${peer_max:-0}" -v ptotal="${peer_total:-0}" -v pcpu="${peer_cpu:-0}" \
    -v interval="$interval" -v spacing="$(worst_spacing "$tmp/span")" '
    {
      n[$2]++
      t[NR] = $1
    }
    END {
      total = NR; mn = -1; mx = 0
      split(spacing, worst, " ")
      for (h in n) {
        if (mn < 0 || n[h] < mn) mn = n[h]
        if (n[h] > mx) mx = n[h]
      }
      # The most requests whose arrivals lie within one millisecond of each other.
      burst = 0; j = 1
      for (i = 1; i <= total; i++) { while (t[i] - t[j] >= 1000) j++; if (i - j + 1 > burst) burst = i - j + 1 }
      hosts = length(n)
      e = cpu / clk / total * 1000
      p = ptotal > 0 ? pcpu / ptotal * 1000 : 0
      printf "rows %d at %d ms: %d rows seen, requests per row %d..%d (peer %d..%d)\n", rows, interval, hosts, mn, mx, pmin, pmax
      printf "  interval per row: median %.3f ms, p99 %.3f ms (worst row)\n", worst[1], worst[2]
      printf "  most board requests within 1 ms: %d\n", burst
      printf "  CPU per 1000 requests: board %.3f s, peer %.3f s, ratio %.2f; X server %.3f s\n", e, p, (p > 0 ? e / p : 0), xcpu / clk / total * 1000
      printf "  RSS %d KB, threads %d\n", rss, threads
    }' "$tmp/span"
  # The peer's spacing by the same stamps, over its whole run (it starts after the board's span).
  grep -v listening "$tmp/peer_arrivals" | sort -n >"$tmp/peer_all"
  read -r peer50 peer99 < <(worst_spacing "$tmp/peer_all")
  printf "  peer interval per host: median %.3f ms, p99 %.3f ms (worst host)\n" "$peer50" "$peer99"
  # The floor runs at a steady rate from a moment before the board: a span as long counts as many.
  local floor_total
  grep -v listening "$tmp/floor_arrivals" | sort -n >"$tmp/floor_all"
  floor_total=$(in_span 3 "$tmp/floor_all" | wc -l)
  awk -v cpu=$((f1 - f0)) -v clk="$clk" -v total="$floor_total" -v pcpu="${peer_cpu:-0}" -v ptotal="${peer_total:-0}" \
    'BEGIN {
      f = total > 0 ? cpu / clk / total * 1000 : 0; p = ptotal > 0 ? pcpu / ptotal * 1000 : 0
      printf "  floor: %d requests, CPU per 1000 requests %.3f s, ratio to the peer %.2f\n", total, f, (p > 0 ? f / p : 0)
    }'
  # Where the board's CPU and wake-ups go: per thread, CPU per 1000 requests and context switches
  # per request.
  local total
  total=$(wc -l <"$tmp/span")
  awk -v clk="$clk" -v total="$total" '
    FNR == NR { cpu[$1] = $3; sw[$1] = $4; next }
    { c[$2] += $3 - cpu[$1]; s[$2] += $4 - sw[$1] }
    END {
      line = "  per thread (CPU s per 1000 requests / switches per request):"
      for (name in c) if (c[name] > 0 || s[name] > total / 100)
        line = line sprintf(" %s %.3f/%.2f", name, c[name] / clk / total * 1000, s[name] / total)
      print line
    }' "$tmp/threads0" "$tmp/threads1"
}

cases=${ELANT_BENCH_CASES:-32 256 1}
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for c in $cases; do
  case $c in
    32) board_case 32 50 fping -l -q -p 50 -i 1 ;;
    256) board_case 256 200 fping -l -q -p 200 -i 0.5 ;;
    1) board_case 1 50 ping -q -i 0.05 ;;
  esac
  echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
done
