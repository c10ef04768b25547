#!/usr/bin/env bash
# CPU cost of the record file (root). Usage:
#   bench/record_bench.sh [BUILD-DIR] [SECONDS]       (defaults: build/default, 60)
# Runs two copies of elant side by side on one virtual display against one test host answering in
# 1 ms, both at a 50 ms interval, one with --record and one without, and gives each copy's CPU time
# (user + system, from /proc) per 1000 requests over the same SECONDS. Running both at once gives
# them the same machine load, so the difference is the recording's.
here=$(cd "$(dirname "$0")/.." && pwd)
export ELANT_SOURCE_DIR=$here
export ELANT_BINARY_DIR=$(cd "${1:-$here/build/default}" && pwd)
seconds=${2:-60}
source "$here/tests/e2e/lib.sh"
e2e_require
e2e_setup --delay 1 --realtime
record=${ELANT_BENCH_RECORD_DIR:-$E2E_TMP}/record-$$.csv

clk=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# The copy started first gets the keyboard focus; ELANT_BENCH_SWAP=1 records with the second one,
# to see what the focus and the window's place cost.
if [ "${ELANT_BENCH_SWAP:-0}" = 1 ]; then
  e2e_start_elant -h:127.0.0.1 -i:50 -a:1 -x:100 -y:100
  sleep 0.5
  e2e_start_elant -h:127.0.0.1 -i:50 -a:1 -x:700 -y:100 --record "$record"
else
  e2e_start_elant -h:127.0.0.1 -i:50 -a:1 -x:100 -y:100 --record "$record"
  sleep 0.5
  e2e_start_elant -h:127.0.0.1 -i:50 -a:1 -x:700 -y:100
fi
with="" without=""
for _ in $(seq 100); do
  for win in $(xdotool search --onlyvisible --name '^Echolant: 127.0.0.1$' 2>/dev/null || true); do
    pid=$(xdotool getwindowpid "$win")
    if tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- '--record'; then with=$pid; else without=$pid; fi
  done
  [ -n "$with" ] && [ -n "$without" ] && break
  sleep 0.1
done
[ -n "$with" ] && [ -n "$without" ] || fail "the two runs did not start"
lines_start=$(wc -l <"$record")
with_start=$(cpu_ticks "$with")
without_start=$(cpu_ticks "$without")
sleep "$seconds"
with_cpu=$(($(cpu_ticks "$with") - with_start))
without_cpu=$(($(cpu_ticks "$without") - without_start))
lines=$(($(wc -l <"$record") - lines_start))
kill "$with" "$without" 2>/dev/null || true

awk -v w="$with_cpu" -v wo="$without_cpu" -v clk="$clk" -v s="$seconds" -v lines="$lines" 'BEGIN {
  requests = s * 20
  printf "requests per copy: %d; record lines written meanwhile: %d\n", requests, lines
  printf "CPU per 1000 requests at 50 ms, recording on:  %.3f s\n", w / clk * 1000 / requests
  printf "CPU per 1000 requests at 50 ms, recording off: %.3f s\n", wo / clk * 1000 / requests
  printf "difference: %+.1f %%\n", (w - wo) * 100 / wo
}'
