#!/usr/bin/env bash
# The headless service against fping and Prometheus's smokeping prober (root). Usage:
#   bench/headless_bench.sh [BUILD-DIR] [SECONDS] [HOSTS]      (defaults build/default, 60, 32)
# Three test hosts where the kernel itself answers every 127.x address, one per program, all run
# side by side for SECONDS against the same HOSTS addresses (127.0.0.2 on) at a 50 ms interval:
#   elant --headless --metrics 127.0.0.1:9464 ... -i:50, scraped once a second;
#   fping -l -q -p 50 -i 1;
#   prometheus-smokeping-prober --ping.interval=50ms, scraped once a second.
# Prints each program's requests and CPU per 1000 requests (user + system from /proc), and the
# ratios of elant's to the others'.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
seconds=${2:-60}
count=${3:-32}
testhost=$here/tests/testhost/testhost.sh
elant=$build/src/app/elant
prober=$(command -v prometheus-smokeping-prober || command -v smokeping_prober || true)
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 77; }
command -v fping >/dev/null || { echo "fping is missing (apt-get install fping)" >&2; exit 1; }
[ -n "$prober" ] || { echo "the smokeping prober is missing (apt-get install prometheus-smokeping-prober)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 1; }

tmp=$(mktemp -d)
hosts=(elant-hb-elant-$$ elant-hb-fping-$$ elant-hb-prober-$$)
pids=()
cleanup() {
  local pid host
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for host in "${hosts[@]}"; do "$testhost" destroy "$host" >/dev/null 2>&1 || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
for host in "${hosts[@]}"; do
  "$testhost" create "$host" >/dev/null
  "$testhost" exec "$host" sysctl -q -w net.ipv4.icmp_echo_ignore_all=0
done
addresses=()
for i in $(seq 2 $((count + 1))); do addresses+=("127.0.$((i / 256)).$((i % 256))"); done

clk=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# The program's own process inside `ip netns exec` (the launcher's only child, or itself).
inner_pid() {
  local child
  child=$(pgrep -P "$1" | head -n 1 || true)
  echo "${child:-$1}"
}
# scrape_loop HOST PORT FILE: scrapes once a second into FILE (the last page kept).
scrape_loop() {
  while :; do
    "$testhost" exec "$1" curl -s -o "$3.tmp" "http://127.0.0.1:$2/metrics" && mv "$3.tmp" "$3"
    sleep 1
  done
}

export ELANT_REGISTRY_DIR=$tmp/registry XDG_RUNTIME_DIR=$tmp/runtime XDG_DATA_HOME=$tmp/data
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
echo "targets: []" >"$tmp/prober.yml"  # no targets of its own beyond the hosts named

"$testhost" exec "${hosts[0]}" env ELANT_REGISTRY_DIR="$ELANT_REGISTRY_DIR" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
  XDG_DATA_HOME="$XDG_DATA_HOME" "$elant" --headless --metrics 127.0.0.1:9464 "${addresses[@]}" -i:50 \
  >"$tmp/elant.out" 2>"$tmp/elant.err" &
pids+=($!)
elant_launcher=$!
"$testhost" exec "${hosts[2]}" "$prober" --config.file="$tmp/prober.yml" --web.listen-address=127.0.0.1:9374 \
  --ping.interval=50ms --log.level=warn "${addresses[@]}" >"$tmp/prober.log" 2>&1 &
pids+=($!)
prober_launcher=$!
sleep 3
elant_pid=$(inner_pid "$elant_launcher")
prober_pid=$(inner_pid "$prober_launcher")
scrape_loop "${hosts[0]}" 9464 "$tmp/elant.metrics" &
pids+=($!)
scrape_loop "${hosts[2]}" 9374 "$tmp/prober.metrics" &
pids+=($!)
sleep 1.5

# requests HOST PORT METRIC: the sum of a counter over every host, scraped now.
requests() {
  "$testhost" exec "$1" curl -s "http://127.0.0.1:$2/metrics" |
    awk -v m="$3" 'index($0, m "{") == 1 || $1 == m { s += $NF } END { printf "%d\n", s }'
}
e_req0=$(requests "${hosts[0]}" 9464 elant_requests_total)
p_req0=$(requests "${hosts[2]}" 9374 smokeping_requests_total)
e0=$(cpu_ticks "$elant_pid")
p0=$(cpu_ticks "$prober_pid")
"$testhost" exec "${hosts[1]}" bash -c "timeout -s INT $seconds fping -l -q -p 50 -i 1 ${addresses[*]} 2>&1; times" \
  >"$tmp/fping" 2>&1
e1=$(cpu_ticks "$elant_pid")
p1=$(cpu_ticks "$prober_pid")
e_req1=$(requests "${hosts[0]}" 9464 elant_requests_total)
p_req1=$(requests "${hosts[2]}" 9374 smokeping_requests_total)
f_req=$(sed -n 's|.* = \([0-9]*\)/.*|\1|p' "$tmp/fping" | awk '{ s += $1 } END { print s }')
f_cpu=$(tail -n 1 "$tmp/fping" | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
kill -TERM "$elant_pid" 2>/dev/null || true

awk -v n="$count" -v sec="$seconds" -v clk="$clk" \
  -v er=$((e_req1 - e_req0)) -v ec=$((e1 - e0)) -v pr=$((p_req1 - p_req0)) -v pc=$((p1 - p0)) \
  -v fr="${f_req:-0}" -v fc="${f_cpu:-0}" 'BEGIN {
    e = er ? ec / clk / er * 1000 : 0; p = pr ? pc / clk / pr * 1000 : 0; f = fr ? fc / fr * 1000 : 0
    printf "%d hosts at 50 ms for %d s (scraped once a second)\n", n, sec
    printf "  elant --headless  requests %7d  CPU per 1000 requests %.3f s\n", er, e
    printf "  fping -l          requests %7d  CPU per 1000 requests %.3f s\n", fr, f
    printf "  smokeping prober  requests %7d  CPU per 1000 requests %.3f s\n", pr, p
    printf "  elant / fping %.2f, elant / prober %.2f\n", (f > 0 ? e / f : 0), (p > 0 ? e / p : 0)
  }'
