#!/usr/bin/env bash
# The path trace against mtr over one test path of 8 hops (7 routers and the destination), side
# by side in one run (root). Usage:
#   bench/path_bench.sh [BUILD-DIR] [ROUNDS]          (defaults build/default, 60)
# Runs at the same time, each from the path's source, one round a second for ROUNDS rounds:
#   path_report DEST --interval 1000 --rounds ROUNDS   (the tracer alone: tests/path/PathReport.cpp)
#   elant --headless --path -i:1000 DEST               (the service: pings and the trace), stopped
#                                                      with SIGTERM when the others are done
#   mtr -n --report -c ROUNDS -i 1 DEST                (with its mtr-packet helper)
# The routers' ICMP rate limits are off so that every hop answers all three. Prints each
# program's CPU time (user + system, its waited-for children included, from GNU time) and the
# ratios to mtr's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
rounds=${2:-60}
testpath=$here/tests/testpath/testpath.sh
report=$build/tests/path/path_report
elant=$build/src/app/elant
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 77; }
command -v mtr >/dev/null || { echo "mtr is missing (apt-get install mtr-tiny)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is missing (apt-get install time)" >&2; exit 1; }
[ -x "$report" ] && [ -x "$elant" ] || { echo "build path_report and elant first" >&2; exit 1; }

tmp=$(mktemp -d)
name=elant-pb-$$
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$testpath" destroy "$name" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export ELANT_BINARY_DIR=$build
"$testpath" create "$name" --routers 7
for r in $(seq 7); do "$testpath" exec "$name" "r$r" sysctl -q -w net.ipv4.icmp_ratelimit=0; done
dest=$("$testpath" addr "$name" dst 4)
export ELANT_REGISTRY_DIR=$tmp/registry ELANT_HISTORY_DB=$tmp/history.db

timed() { # FILE CMD...: runs CMD in the source under GNU time, its figures into FILE
  local out=$1
  shift
  "$testpath" exec "$name" src /usr/bin/time -f "%e %U %S" -o "$out" "$@"
}
timed "$tmp/elant.time" "$elant" --headless --path -i:1000 "$dest" >"$tmp/elant.out" 2>"$tmp/elant.err" &
elant_job=$!
pids+=($elant_job)
timed "$tmp/report.time" "$report" "$dest" --interval 1000 --rounds "$rounds" --timeout 1000 >"$tmp/report.json" &
report_job=$!
pids+=($report_job)
timed "$tmp/mtr.time" mtr -n --report -c "$rounds" -i 1 "$dest" >"$tmp/mtr.txt" &
mtr_job=$!
pids+=($mtr_job)
wait "$report_job" "$mtr_job"
descendants() {
  local p
  for p in $(pgrep -P "$1" || true); do
    echo "$p"
    descendants "$p"
  done
}
for p in $(descendants "$elant_job"); do
  [ "$(cat "/proc/$p/comm" 2>/dev/null)" = elant ] && kill -TERM "$p"
done
wait "$elant_job" || true

cpu() { awk '{printf "%.2f", $2 + $3}' "$1"; }
hops=$(python3 -c 'import json,sys; t=json.loads(open(sys.argv[1]).read().splitlines()[-1]); print(len(t["hops"]))' "$tmp/report.json")
echo "hops traced: $hops (mtr: $(grep -c '|--' "$tmp/mtr.txt"))"
echo "path_report: $(cpu "$tmp/report.time") s CPU over $(awk '{print $1}' "$tmp/report.time") s"
echo "elant --headless --path: $(cpu "$tmp/elant.time") s CPU over $(awk '{print $1}' "$tmp/elant.time") s"
echo "mtr --report: $(cpu "$tmp/mtr.time") s CPU over $(awk '{print $1}' "$tmp/mtr.time") s"
awk -v a="$(cpu "$tmp/report.time")" -v b="$(cpu "$tmp/elant.time")" -v m="$(cpu "$tmp/mtr.time")" \
  'BEGIN { printf "tracer / mtr: %.2fx; service with --path / mtr: %.2fx\n", a / m, b / m }'
