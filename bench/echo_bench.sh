#!/usr/bin/env bash
# The echo pinger against iputils ping and fping, in one test host (root). Usage:
#   bench/echo_bench.sh [BUILD-DIR] [COUNT]      (defaults build/default, 1000)
# Three idle runs side by side (CPU per 1000 requests at 50 ms, medians and ranges), one run with
# both cores busy (every reply's round-trip time against the responder's own record), and 20 s
# against a silent host (threads); beside each idle run, the floor under any pinger run by a Qt
# event loop, against ping. Prints the figures that bench/README.md records.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/default}
count=${2:-1000}
export ELANT_RESPONDER=$build/tests/testhost/elant-responder
testhost=$here/tests/testhost/testhost.sh
command -v fping >/dev/null || { echo "fping is missing (apt-get install fping)" >&2; exit 1; }
name=elant-bench-$$
state=/run/elant-testhost/$name
busy=()
cleanup() {
  [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null
  "$testhost" destroy "$name"
}
trap cleanup EXIT
"$testhost" create "$name"

run() {  # run LABEL: one side-by-side run against a responder answering after 20 ms
  local log=$state/responder-$1.log
  "$testhost" responder "$name" -- --delay 20 --realtime --log "$log"
  "$testhost" exec "$name" "$build/bench/elant-echo-bench" --count "$count" --interval 50 --responder-log "$log" \
    | sed "s/^/$1 /"
  "$testhost" stop-responder "$name"
}

# median MIN MAX of the numbers on standard input
stats() { sort -g | awk '{v[NR]=$1} END {printf "median %.4f range %.4f-%.4f\n", v[int((NR+1)/2)], v[1], v[NR]}'; }

results=$(mktemp)
for i in 1 2 3; do
  run "idle$i" | tee -a "$results"
  # The floor under any pinger run by a Qt event loop, beside ping, against the same responder.
  "$testhost" responder "$name" -- --delay 20 --realtime
  "$testhost" exec "$name" "$build/bench/elant-echo-bench" --count "$count" --interval 50 --loop-floor 1 \
    | sed "s/^/floor$i /" | tee -a "$results"
  "$testhost" stop-responder "$name"
done
for i in 1 2; do (while :; do :; done) & busy+=($!); done
run busy | tee -a "$results"
kill "${busy[@]}"
busy=()
"$testhost" exec "$name" "$build/bench/elant-echo-bench" --count 0 --interval 50 --silent-seconds 20 | tee -a "$results"

echo "== summary (idle runs)"
for who in elant ping fping; do
  echo "$who CPU s/1000: $(grep '^idle.* cpu_per_1000' "$results" | sed "s/.* $who \([0-9.]*\).*/\1/" | stats)"
done
echo "elant/ping: $(grep '^idle.* cpu_per_1000' "$results" | awk '{print $4/$6}' | stats)"
echo "elant/fping: $(grep '^idle.* cpu_per_1000' "$results" | awk '{print $4/$8}' | stats)"
echo "Qt loop floor CPU s/1000: $(grep '^floor.* loop_floor' "$results" | awk '{print $9}' | stats)"
echo "Qt loop floor/ping: $(grep '^floor.* loop_floor' "$results" | awk '{print $9/$11}' | stats)"
rm -f "$results"
