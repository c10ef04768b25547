#!/usr/bin/env bash
# The send spacing of the headless service while its main thread is kept busy (root). Usage:
#   bench/stall_bench.sh [BUILD-DIR] [SECONDS]      (defaults build/default, 20)
# In a test host where the kernel itself answers every 127.x address, `elant --headless` watches
# 32 addresses (127.0.0.2 on) at 50 ms for SECONDS per case, while elant-icmp-arrivals records the
# kernel's arrival stamp of every request. Cases, in turn:
#   quiet     nothing else;
#   dead-dns  a 33rd host is a name whose name server never answers (the namespace's resolv.conf
#             names an address inside it where a socket takes the queries and answers none);
#   scrapes   --metrics, with 16 clients scraping back to back on kept-alive connections;
#   sighup    SIGHUP 100 times a second (the service re-reads its settings at each).
# Per case: requests seen per host against those due, and the spacing of each host's requests as
# the host's kernel stamped them (median, 99th percentile and maximum over all hosts).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
seconds=${2:-20}
testhost=$here/tests/testhost/testhost.sh
elant=$build/src/app/elant
arrivals=$build/bench/elant-icmp-arrivals
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 77; }
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 1; }

tmp=$(mktemp -d)
host=elant-stall-$$
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$testhost" destroy "$host" >/dev/null 2>&1 || true
  rm -rf "/etc/netns/$host" "$tmp"
}
trap cleanup EXIT
"$testhost" create "$host" >/dev/null
"$testhost" exec "$host" sysctl -q -w net.ipv4.icmp_echo_ignore_all=0
# A name server that never answers: a socket on the namespace's 127.0.0.53:53 that takes every
# query and reads none (no port-unreachable error either), named by the namespace's resolv.conf.
"$testhost" exec "$host" python3 -c 'import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.53", 53)); time.sleep(100000)' &
pids+=($!)
mkdir -p "/etc/netns/$host"
printf 'nameserver 127.0.0.53\noptions timeout:5 attempts:2\n' >"/etc/netns/$host/resolv.conf"

addresses=()
for i in $(seq 2 33); do addresses+=("127.0.0.$i"); done
export ELANT_REGISTRY_DIR=$tmp/registry XDG_RUNTIME_DIR=$tmp/runtime XDG_DATA_HOME=$tmp/data
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"

inner_pid() {
  local child
  child=$(pgrep -P "$1" | head -n 1 || true)
  echo "${child:-$1}"
}

# stall_case NAME EXTRA-HOSTS... -- EXTRA-OPTIONS...: one run; prints its figures.
stall_case() {
  local name=$1
  shift
  local extra=() options=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do extra+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  options=("$@")
  "$testhost" exec "$host" "$arrivals" $((seconds + 4)) --by-destination >"$tmp/arrivals" &
  local capture=$!
  until grep -q listening "$tmp/arrivals" 2>/dev/null; do sleep 0.05; done
  "$testhost" exec "$host" "$elant" --headless "${options[@]}" "${addresses[@]}" "${extra[@]}" -i:50 \
    >"$tmp/elant.out" 2>"$tmp/elant.err" &
  local launcher=$!
  sleep 1
  local elant_pid load=()
  elant_pid=$(inner_pid "$launcher")
  case $name in
    scrapes)
      local c
      for c in $(seq 16); do
        "$testhost" exec "$host" bash -c \
          'u=http://127.0.0.1:9464/metrics; while :; do curl -s $u $u $u $u $u $u $u $u >/dev/null; done' &
        load+=($!)
      done
      ;;
    sighup)
      bash -c "while kill -HUP $elant_pid 2>/dev/null; do sleep 0.01; done" &
      load+=($!)
      ;;
  esac
  sleep "$seconds"
  local p
  for p in "${load[@]}"; do kill "$p" 2>/dev/null || true; pkill -P "$p" 2>/dev/null || true; done
  kill -TERM "$elant_pid" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
  wait "$capture" 2>/dev/null || true
  # From 2 s after the start for SECONDS - 3 s: requests per host against those due, and spacing.
  grep -v listening "$tmp/arrivals" | sort -n | awk -v name="$name" -v span=$(((seconds - 3) * 1000000)) '
    NR == 1 { first = $1 }
    $1 - first < 2000000 || $1 - first >= 2000000 + span { next }
    { n[$2]++; if ($2 in last) gaps[++k] = ($1 - last[$2]) / 1000.0; last[$2] = $1 }
    END {
      for (i = 2; i <= k; i++) { x = gaps[i]; for (j = i - 1; j >= 1 && gaps[j] > x; j--) gaps[j + 1] = gaps[j]; gaps[j + 1] = x }
      due = span / 50000; mn = -1; hosts = 0
      for (h in n) { hosts++; if (mn < 0 || n[h] < mn) mn = n[h] }
      printf "%-9s hosts %d, requests per host: fewest %d of %d due; spacing median %.3f ms, p99 %.3f ms, max %.3f ms\n",
        name, hosts, mn, due, gaps[int((k + 1) / 2)], gaps[int(k * 0.99)], gaps[k]
    }'
  grep -c . "$tmp/elant.err" >/dev/null || true
}

stall_case quiet
stall_case dead-dns dead.example --
stall_case scrapes -- --metrics 127.0.0.1:9464
stall_case sighup
