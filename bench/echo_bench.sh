#!/usr/bin/env bash
# Runs elant-echo-bench against a test host (root). Usage: bench/echo_bench.sh [BUILD-DIR]
# (default build/default). Prints the figures that bench/README.md records.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/default}
export ELANT_RESPONDER=$build/tests/testhost/elant-responder
testhost=$here/tests/testhost/testhost.sh
name=elant-bench-$$
trap '"$testhost" destroy "$name"' EXIT

"$testhost" create "$name"
"$testhost" responder "$name" -- --delay 20 --realtime
coproc BENCH { "$testhost" exec "$name" "$build/bench/elant-echo-bench" --count 1000 --interval 50 --delay 20 --silent-seconds 20; }
bench_pid=$BENCH_PID
while IFS= read -r line <&"${BENCH[0]}"; do
  echo "$line"
  if [ "$line" = "silent phase" ]; then
    "$testhost" stop-responder "$name"
    echo go >&"${BENCH[1]}"
  fi
done
wait "$bench_pid"
