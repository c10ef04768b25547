#!/usr/bin/env bash
# The whole program's send tick against a test host answering in 1 ms (root). Usage:
#   bench/window_bench.sh [BUILD-DIR] [SECONDS]       (defaults: build/default, 60)
# Runs elant on a virtual display at a 50 ms interval, counts the requests that reach the host and
# the spacing between them (kernel arrival times), compares elant's CPU time with iputils ping
# sending the same number of requests at the same interval, and measures elant's CPU use for 10 s
# after Stop.
here=$(cd "$(dirname "$0")/.." && pwd)
export ELANT_SOURCE_DIR=$here
export ELANT_BINARY_DIR=$(cd "${1:-$here/build/default}" && pwd)
seconds=${2:-60}
# The end-to-end tests' steps: a test host with the responder, a virtual display, private settings.
source "$here/tests/e2e/lib.sh"
e2e_require
e2e_setup --delay 1 --realtime
tmp=$E2E_TMP

clk=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

"$TESTHOST" exec "$E2E_HOST" "$E2E_BINARY_DIR/bench/elant-icmp-arrivals" $((seconds + 8)) >"$tmp/arrivals" &
capture_pid=$!
until grep -q listening "$tmp/arrivals" 2>/dev/null; do sleep 0.05; done

e2e_start_elant -h:127.0.0.1 -i:50 -a:1
win=$(e2e_window)
elant_pid=$(xdotool getwindowpid "$win")
until [ "$(xdotool getwindowname "$win")" = "Echolant: 127.0.0.1" ]; do sleep 0.01; done
cpu_start=$(cpu_ticks "$elant_pid")
sleep "$seconds"
cpu_run=$(( $(cpu_ticks "$elant_pid") - cpu_start ))
xdotool windowfocus --sync "$win" key Escape
sleep 1
idle_start=$(cpu_ticks "$elant_pid")
sleep 10
idle=$(( $(cpu_ticks "$elant_pid") - idle_start ))
wait "$capture_pid" || true
kill "$elant_pid" 2>/dev/null || true

count=$((seconds * 20))
TIMEFORMAT='%U %S'
ping_cpu=$( { time "$TESTHOST" exec "$E2E_HOST" ping -q -i 0.05 -c "$count" 127.0.0.1 >/dev/null; } 2>&1 )

grep -v listening "$tmp/arrivals" >"$tmp/times"
first=$(head -n 1 "$tmp/times")
awk -v first="$first" -v seconds="$seconds" '$1 - first < seconds * 1000000' "$tmp/times" >"$tmp/run"
n=$(wc -l <"$tmp/run")
awk 'NR > 1 { printf "%.3f\n", ($1 - prev) / 1000.0 } { prev = $1 }' "$tmp/run" | sort -n >"$tmp/gaps"
m=$(wc -l <"$tmp/gaps")
pick() { sed -n "$(( $1 < 1 ? 1 : $1 ))p" "$tmp/gaps"; }
read -r ping_user ping_sys <<<"$ping_cpu"
echo "requests reaching the host in $seconds s: $n (target $((seconds * 20)) +- 2)"
echo "interval between requests (ms): median $(pick $((m / 2 + 1))), 1st pct $(pick $((m / 100 + 1))), 99th pct $(pick $((m * 99 / 100))), max $(pick "$m")"
awk -v run="$cpu_run" -v idle="$idle" -v clk="$clk" -v pu="$ping_user" -v ps="$ping_sys" -v count="$count" 'BEGIN {
  printf "elant CPU over the run: %.2f s\n", run / clk
  printf "iputils ping CPU for %d requests at 50 ms: %.2f s\n", count, pu + ps
  printf "elant CPU in the 10 s after Stop: %.2f s\n", idle / clk
}'
