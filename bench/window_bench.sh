#!/usr/bin/env bash
# The whole program's send tick against a test host answering in 1 ms (root). Usage:
#   bench/window_bench.sh [BUILD-DIR] [SECONDS]       (defaults: build/default, 60)
# Runs elant on a virtual display at a 50 ms interval, counts the requests that reach the host and
# the spacing between them (kernel arrival times), compares elant's CPU time with iputils ping
# sending the same number of requests at the same interval, and measures elant's CPU use for 10 s
# after Stop.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
seconds=${2:-60}
export ELANT_RESPONDER=$build/tests/testhost/elant-responder
testhost=$here/tests/testhost/testhost.sh
name=elant-wbench-$$
tmp=$(mktemp -d)
xvfb_pid=""
elant_pid=""
cleanup() {
  [ -n "$elant_pid" ] && kill "$elant_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  "$testhost" destroy "$name" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

clk=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

"$testhost" create "$name" >/dev/null
"$testhost" responder "$name" -- --delay 1 --realtime >/dev/null
display=:$((500 + $$ % 400))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

export ELANT_REGISTRY_DIR=$tmp/registry XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
"$testhost" exec "$name" "$build/bench/elant-icmp-arrivals" $((seconds + 8)) >"$tmp/arrivals" &
capture_pid=$!
until grep -q listening "$tmp/arrivals" 2>/dev/null; do sleep 0.05; done

"$testhost" exec "$name" env DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  "$build/src/app/elant" -h:127.0.0.1 -i:50 -a:1 >/dev/null 2>&1 &
launcher=$!
for _ in $(seq 100); do
  win=$(DISPLAY=$display xdotool search --onlyvisible --name '^Echolant' 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
elant_pid=$(DISPLAY=$display xdotool getwindowpid "$win")
until [ "$(DISPLAY=$display xdotool getwindowname "$win")" = "Echolant: 127.0.0.1" ]; do sleep 0.01; done
cpu_start=$(cpu_ticks "$elant_pid")
sleep "$seconds"
cpu_run=$(( $(cpu_ticks "$elant_pid") - cpu_start ))
DISPLAY=$display xdotool windowfocus --sync "$win" key Escape
sleep 1
idle_start=$(cpu_ticks "$elant_pid")
sleep 10
idle=$(( $(cpu_ticks "$elant_pid") - idle_start ))
wait "$capture_pid" || true
kill "$elant_pid" 2>/dev/null || true
wait "$launcher" 2>/dev/null || true
elant_pid=""

count=$((seconds * 20))
TIMEFORMAT='%U %S'
ping_cpu=$( { time "$testhost" exec "$name" ping -q -i 0.05 -c "$count" 127.0.0.1 >/dev/null; } 2>&1 )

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
