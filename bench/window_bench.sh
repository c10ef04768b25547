#!/usr/bin/env bash
# The whole program at a 50 ms interval on a virtual display, against iputils ping (root). Usage:
#   bench/window_bench.sh [BUILD-DIR] [BEFORE-BUILD-DIR] [RUNS] [SECONDS]
#     BUILD-DIR         the program measured (default build/default); its test-host tools are used
#     BEFORE-BUILD-DIR  optional: another build of elant (its src/app/elant) measured in the same
#                       run, the two taking turns, so a change is judged against the same machine
#     RUNS              rounds of every measurement (default 3); medians and ranges are printed
#     SECONDS           length of the idle run (default 30)
# Each round, per program:
#   idle   elant -h:127.0.0.1 -i:50 -a:1 against a test host answering in 1 ms, window shown,
#          while iputils ping sends at the same 50 ms to a second test host of its own; CPU per
#          1000 requests of each (user + system from /proc; ping's from its shell's `times`),
#          their ratio, the X server's CPU over the same time, and the spacing of elant's requests
#          as the host's kernel stamped their arrival (median, 99th percentile, maximum);
#   loaded the same for 60 s with a busy loop on every core: requests that reached the host;
#   exit   against a silent host for 11 s (about 200 requests waiting for their 10 s time-out),
#          then File, Exit: milliseconds from the key press that picks Exit (the menu already
#          open) until the process has ended, including xdotool's delivery of the key.
here=$(cd "$(dirname "$0")/.." && pwd)
export ELANT_SOURCE_DIR=$here
export ELANT_BINARY_DIR=$(cd "${1:-$here/build/default}" && pwd)
before_dir=${2:+$(cd "$2" && pwd)}
runs=${3:-3}
idle_seconds=${4:-30}
loaded_seconds=${LOADED_SECONDS:-60}
source "$here/tests/e2e/lib.sh"
e2e_require
[ -z "$before_dir" ] || [ -x "$before_dir/src/app/elant" ] || fail "no elant at $before_dir/src/app/elant"
command -v ping >/dev/null || skip "iputils ping is not installed"
e2e_setup --delay 1 --realtime
tmp=$E2E_TMP
ping_host=elant-bench-ping-$$
silent_host=elant-bench-silent-$$
load_pids=()
bench_cleanup() {
  local pid
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$TESTHOST" destroy "$ping_host" >/dev/null 2>&1 || true
  "$TESTHOST" destroy "$silent_host" >/dev/null 2>&1 || true
  e2e_cleanup
}
trap bench_cleanup EXIT
"$TESTHOST" create "$ping_host" >/dev/null
"$TESTHOST" responder "$ping_host" -- --delay 1 --realtime >/dev/null
"$TESTHOST" create "$silent_host" >/dev/null  # no responder: nothing answers there

clk=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# start_elant BINARY HOST: starts elant against 127.0.0.1 in HOST, waits for its run to begin;
# sets elant_pid and win.
start_elant() {
  ELANT=$1 E2E_HOST=$2 e2e_start_elant -h:127.0.0.1 -i:50 -a:1
  win=$(e2e_window)
  elant_pid=$(xdotool getwindowpid "$win")
  e2e_wait_title "$win" "Echolant: 127.0.0.1" 5
}

# Spins until elant has ended (its process gone or a zombie), then reaps its launcher.
wait_elant_gone() {
  local state
  while { read -r _ _ state _ <"/proc/$elant_pid/stat"; } 2>/dev/null && [ "$state" != Z ]; do :; done
  wait "$E2E_PID" 2>/dev/null || true
}

stop_elant() {
  kill "$elant_pid" 2>/dev/null || true
  wait_elant_gone
}

# Requests that reached the host within SECONDS of the first, and their spacing (ms, sorted), from
# an arrivals file.
count_and_gaps() {
  local file=$1 seconds=$2 first
  grep -v listening "$file" >"$tmp/times" || true
  first=$(head -n 1 "$tmp/times")
  awk -v first="$first" -v seconds="$seconds" '$1 - first < seconds * 1000000' "$tmp/times" >"$tmp/run"
  awk 'NR > 1 { printf "%.3f\n", ($1 - prev) / 1000.0 } { prev = $1 }' "$tmp/run" | sort -n >"$tmp/gaps"
  wc -l <"$tmp/run"
}
pick_gap() { sed -n "$(($1 < 1 ? 1 : $1))p" "$tmp/gaps"; }

# run_window BINARY SECONDS: prints "requests elant-cpu-s xvfb-cpu-s ping-requests ping-cpu-s
# gap-median gap-p99 gap-max".
run_window() {
  local binary=$1 seconds=$2 capture_pid ping_capture_pid ping_pid e0 x0 e1 x1 n m ping_sent ping_cpu
  "$TESTHOST" exec "$E2E_HOST" "$E2E_BINARY_DIR/bench/elant-icmp-arrivals" $((seconds + 15)) >"$tmp/arrivals" &
  capture_pid=$!
  # ping's host captures too: the capture's copy of each request is work the sender's sendto does.
  "$TESTHOST" exec "$ping_host" "$E2E_BINARY_DIR/bench/elant-icmp-arrivals" $((seconds + 15)) >"$tmp/ping_arrivals" &
  ping_capture_pid=$!
  until grep -q listening "$tmp/arrivals" 2>/dev/null && grep -q listening "$tmp/ping_arrivals" 2>/dev/null; do
    sleep 0.05
  done
  start_elant "$binary" "$E2E_HOST"
  "$TESTHOST" exec "$ping_host" bash -c "ping -q -i 0.05 -w $seconds 127.0.0.1; times" >"$tmp/ping" 2>&1 &
  ping_pid=$!
  e0=$(cpu_ticks "$elant_pid")
  x0=$(cpu_ticks "$E2E_XVFB_PID")
  sleep "$seconds"
  e1=$(cpu_ticks "$elant_pid")
  x1=$(cpu_ticks "$E2E_XVFB_PID")
  stop_elant
  wait "$ping_pid" || true
  kill "$capture_pid" "$ping_capture_pid" 2>/dev/null || true
  wait "$capture_pid" "$ping_capture_pid" 2>/dev/null || true
  n=$(count_and_gaps "$tmp/arrivals" "$seconds")
  m=$(wc -l <"$tmp/gaps")
  ping_sent=$(sed -n 's/^\([0-9]*\) packets transmitted.*/\1/p' "$tmp/ping")
  # `times` prints the shell's own times, then its children's: "0m0.120s 0m0.250s".
  ping_cpu=$(tail -n 1 "$tmp/ping" | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
  echo "$n $(awk -v t=$((e1 - e0)) -v c="$clk" 'BEGIN { print t / c }') $(awk -v t=$((x1 - x0)) -v c="$clk" 'BEGIN { print t / c }') ${ping_sent:-0} ${ping_cpu:-0} $(pick_gap $((m / 2 + 1))) $(pick_gap $((m * 99 / 100))) $(pick_gap "$m")"
}

# run_exit BINARY: prints the milliseconds from the Exit key to the end of the process.
run_exit() {
  local t0 t1
  start_elant "$1" "$silent_host"
  sleep 11
  xdotool windowfocus --sync "$win"
  xdotool key alt+f
  sleep 0.5
  t0=$EPOCHREALTIME
  xdotool key x
  wait_elant_gone
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}

busy_start() {
  local core
  for core in $(seq "$(nproc)"); do
    bash -c 'while :; do :; done' &
    load_pids+=($!)
  done
}
busy_stop() {
  local pid
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${load_pids[@]}" 2>/dev/null || true
  load_pids=()
}

variants=(after)
[ -n "$before_dir" ] && variants=(before after)
declare -A binary=([after]=$ELANT_BINARY_DIR/src/app/elant [before]=$before_dir/src/app/elant
  [floor]=$ELANT_BINARY_DIR/bench/elant-window-floor)
# WINDOW_FLOOR=1: also the floor under such a window (idle runs only; it has no menu to exit by).
[ "${WINDOW_FLOOR:-0}" = 1 ] && variants+=(floor)
results=$tmp/results
: >"$results"
for round in $(seq "$runs"); do
  for v in "${variants[@]}"; do
    read -r n cpu xcpu psent pcpu g50 g99 gmax <<<"$(run_window "${binary[$v]}" "$idle_seconds")"
    awk -v v="$v" -v n="$n" -v cpu="$cpu" -v xcpu="$xcpu" -v ps="$psent" -v pc="$pcpu" -v g50="$g50" -v g99="$g99" -v gmax="$gmax" 'BEGIN {
      e = cpu / n * 1000; p = pc / ps * 1000
      printf "%s cpu_per_1000 %.3f\n%s ping_cpu_per_1000 %.3f\n%s ratio %.2f\n%s xvfb_cpu_per_1000 %.3f\n", v, e, v, p, v, e / p, v, xcpu / n * 1000
      printf "%s idle_requests %d\n%s gap_median %s\n%s gap_p99 %s\n%s gap_max %s\n", v, n, v, g50, v, g99, v, gmax
    }' >>"$results"
    if [ "$v" = floor ]; then
      echo "round $round, $v: $(grep "^$v " "$results" | tail -n 8 | awk '{ printf "%s=%s ", $2, $3 }')"
      continue
    fi
    busy_start
    read -r n _ <<<"$(run_window "${binary[$v]}" "$loaded_seconds")"
    busy_stop
    echo "$v loaded_requests $n" >>"$results"
    echo "$v exit_ms $(run_exit "${binary[$v]}")" >>"$results"
    echo "round $round, $v: $(grep "^$v " "$results" | tail -n 10 | awk '{ printf "%s=%s ", $2, $3 }')"
  done
done

echo
echo "medians of $runs rounds [min - max]; idle runs of $idle_seconds s, loaded runs of $loaded_seconds s"
for v in "${variants[@]}"; do
  for key in cpu_per_1000 ping_cpu_per_1000 ratio xvfb_cpu_per_1000 idle_requests gap_median gap_p99 gap_max \
    loaded_requests exit_ms; do
    awk -v v="$v" -v k="$key" '$1 == v && $2 == k { print $3 }' "$results" | sort -g |
      awk -v v="$v" -v k="$key" '{ x[NR] = $1 } END {
        printf "%-6s %-18s %s [%s - %s]\n", v, k, x[int((NR + 1) / 2)], x[1], x[NR] }'
  done
done
