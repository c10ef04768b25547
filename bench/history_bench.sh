#!/usr/bin/env bash
# The history at scale. Usage:
#   bench/history_bench.sh [BUILD-DIR] [REQUESTS]       (defaults: build/default, 1700000)
# Writes REQUESTS requests of one host (a run at 1 s, about 20 days) through the history writer
# into a file of its own, then gives: the file's bytes per request (after a WAL checkpoint), and
# the wall time of elant-history stats, outages and export over the whole history, of an import of
# that export into a second file, and of drawing the last day as the history window does.
# No network is used.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
requests=${2:-1700000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ELANT_HISTORY_DB=$tmp/history.db
export QT_QPA_PLATFORM=offscreen

timed() {  # timed NAME COMMAND...: runs it, prints NAME_seconds=...
  local name=$1 start end
  shift
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "${name}_seconds=$(echo "$end - $start" | bc)"
}

"$build/bench/elant-history-bench" fill "$ELANT_HISTORY_DB" "$requests"
tool=$build/tools/elant-history
timed hosts "$tool" hosts
timed stats "$tool" stats bench.host
timed outages "$tool" outages bench.host
echo "outages=$("$tool" outages bench.host | wc -l)"
timed export "$tool" export bench.host -o "$tmp/export.csv"
echo "export_bytes=$(stat -c %s "$tmp/export.csv")"
timed stats_day "$tool" stats bench.host --since -24h
ELANT_HISTORY_DB=$tmp/second.db timed import "$tool" import "$tmp/export.csv"
timed import_again "$tool" import "$tmp/export.csv"
"$build/bench/elant-history-bench" draw "$ELANT_HISTORY_DB" bench.host
