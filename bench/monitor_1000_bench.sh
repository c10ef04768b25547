#!/usr/bin/env bash
# The service at many hosts against fping, side by side (root). Usage:
#   bench/monitor_1000_bench.sh [BUILD-DIR] [SECONDS] [HOSTS] [INTERVAL-MS]
#                                                  (defaults build/default, 60, 1000, 1000)
# Two test hosts where the kernel itself answers every 127.x address, one per program, both run
# side by side for SECONDS against the same HOSTS addresses (127.0.0.2 on):
#   elant-monitor ADDRESSES... -i:INTERVAL-MS
#   fping -l -q -p INTERVAL-MS -i (INTERVAL-MS / HOSTS, at most 1 ms) ADDRESSES...
# ELANT_BENCH_KEEP=DIR keeps the arrival stamps there (arrivals.0 elant's, arrivals.1 fping's).
# A raw socket in each test host (elant-icmp-arrivals) takes the kernel's arrival stamp of every
# request. Prints, for each program over the same span: requests, CPU (user + system) per 1000
# requests and their ratio; requests per host (fewest / most against those due) and the spacing
# of each host's requests by those stamps (median, 99th percentile and maximum over all hosts,
# and the worst host's 99th percentile); and the machine's load average at the start and end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
seconds=${2:-60}
count=${3:-1000}
interval=${4:-1000}
testhost=$here/tests/testhost/testhost.sh
monitor=$build/src/service/elant-monitor
arrivals=$build/bench/elant-icmp-arrivals
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 77; }
command -v fping >/dev/null || { echo "fping is missing (apt-get install fping)" >&2; exit 1; }
[ -x "$monitor" ] && [ -x "$arrivals" ] ||
  { echo "build elant-monitor and elant-icmp-arrivals first" >&2; exit 1; }

tmp=$(mktemp -d)
hosts=(elant-mb-elant-$$ elant-mb-fping-$$)
pids=()
cleanup() {
  local pid host
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for host in "${hosts[@]}"; do "$testhost" destroy "$host" >/dev/null 2>&1 || true; done
  [ -n "${ELANT_BENCH_KEEP:-}" ] && cp "$tmp"/arrivals.* "$ELANT_BENCH_KEEP"/ 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
for host in "${hosts[@]}"; do
  "$testhost" create "$host" >/dev/null
  "$testhost" exec "$host" sysctl -q -w net.ipv4.icmp_echo_ignore_all=0
done
addresses=()
for i in $(seq 2 $((count + 1))); do addresses+=("127.0.$((i / 256)).$((i % 256))"); done
# fping's gap between two targets' requests: a round of all hosts within half the interval (a
# round in the whole interval leaves fping no time of its own, and it falls behind).
gap=$(awk -v i="$interval" -v n="$count" 'BEGIN { g = i / n / 2; if (g > 1) g = 1; printf "%.3f", g }')

clk=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# The process of that name inside a test host.
pid_in() {
  local pid
  for pid in $(ip netns pids "$1"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$2" ] && { echo "$pid"; return; }
  done
  true
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

export ELANT_REGISTRY_DIR=$tmp/registry XDG_RUNTIME_DIR=$tmp/runtime XDG_DATA_HOME=$tmp/data
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"

for k in 0 1; do
  "$testhost" exec "${hosts[$k]}" "$arrivals" $((seconds + 30)) --by-destination >"$tmp/arrivals.$k" &
  pids+=($!)
  until grep -q listening "$tmp/arrivals.$k" 2>/dev/null; do sleep 0.05; done
done

load0=$(load)
"$testhost" exec "${hosts[0]}" "$monitor" "${addresses[@]}" "-i:$interval" >"$tmp/elant.out" 2>"$tmp/elant.err" &
pids+=($!)
elant_launcher=$!
# Every host started and one interval gone by before the span begins.
sleep $((2 + 2 * interval / 1000))
elant_pid=$(pid_in "${hosts[0]}" elant-monitor)
"$testhost" exec "${hosts[1]}" bash -c \
  "timeout -s INT $((seconds + 2)) fping -l -q -p $interval -i $gap ${addresses[*]} 2>&1; times" >"$tmp/fping" 2>&1 &
fping_launcher=$!
pids+=($!)
sleep 1
fping_pid=$(pid_in "${hosts[1]}" fping)
t0=$EPOCHREALTIME
e0=$(cpu_ticks "$elant_pid")
f0=0
[ -n "$fping_pid" ] && f0=$(cpu_ticks "$fping_pid")
sleep "$seconds"
[ -n "$fping_pid" ] && f1=$(cpu_ticks "$fping_pid" 2>/dev/null || echo "")
e1=$(cpu_ticks "$elant_pid")
t1=$EPOCHREALTIME
load1=$(load)
wait "$fping_launcher" 2>/dev/null || true
kill -TERM "$elant_pid" 2>/dev/null || true
wait "$elant_launcher" 2>/dev/null || true
sleep 0.5
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
wait 2>/dev/null || true

# fping's CPU over the span: from /proc when its process was found and still there at the end,
# else its whole run from the shell's `times` (a little longer than the span).
fping_cpu_whole=$(tail -n 1 "$tmp/fping" | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }')

# span_figures FILE NAME CPU-SECONDS: requests in [t0, t1) and their spacing per host.
span_figures() {
  awk -v t0="$t0" -v t1="$t1" -v name="$2" -v cpu="$3" -v interval="$interval" -v hosts="$count" '
    BEGIN { a = t0 * 1000000; b = t1 * 1000000 }
    $1 == "listening" { next }
    $1 < a - 3 * interval * 1000 || $1 >= b { next }
    {
      # Spacing counts for a request inside the span, from its host previous request (which may
      # lie up to three intervals before the span).
      if ($1 >= a) { n[$2]++; total++; if ($2 in last) gaps[$2] = gaps[$2] " " ($1 - last[$2]) / 1000.0 }
      last[$2] = $1
    }
    function sortnum(x, k,   i, j, v) { for (i = 2; i <= k; i++) { v = x[i]; for (j = i - 1; j >= 1 && x[j] > v; j--) x[j + 1] = x[j]; x[j + 1] = v } }
    END {
      mn = -1; mx = 0; seen = 0; k = 0; worst = 0
      for (h in n) {
        seen++
        if (mn < 0 || n[h] < mn) mn = n[h]
        if (n[h] > mx) mx = n[h]
        m = split(substr(gaps[h], 2), g, " ")
        sortnum(g, m)
        p = g[int(m * 0.99) < 1 ? 1 : int(m * 0.99)]
        if (p > worst) worst = p
        for (i = 1; i <= m; i++) all[++k] = g[i]
      }
      # Spacings are whole microseconds: a count per value sorts them at once.
      for (i = 1; i <= k; i++) c[int(all[i] * 1000 + 0.5)]++
      nv = 0; for (v in c) vals[++nv] = v + 0
      sortnum(vals, nv)
      want50 = int((k + 1) / 2); want99 = int(k * 0.99); acc = 0; med = p99 = 0
      for (i = 1; i <= nv; i++) {
        acc += c[vals[i]]
        if (!med && acc >= want50) med = vals[i] / 1000.0
        if (!p99 && acc >= want99) p99 = vals[i] / 1000.0
      }
      due = (t1 - t0) * 1000 / interval
      printf "%-14s requests %7d  CPU %.2f s, per 1000 requests %.4f s\n", name, total, cpu, (total ? cpu / total * 1000 : 0)
      printf "%-14s hosts seen %d of %d, requests per host %d..%d (%.1f due); spacing median %.3f ms, p99 %.3f ms, max %.3f ms; worst host p99 %.3f ms\n",
        "", seen, hosts, mn, mx, due, med, p99, (nv ? vals[nv] / 1000.0 : 0), worst
      print total > "/dev/stderr"
    }' "$1" 2>"$tmp/$2.total"
}

elant_cpu=$(awk -v a="$e0" -v b="$e1" -v clk="$clk" 'BEGIN { printf "%.2f", (b - a) / clk }')
if [ -n "$fping_pid" ] && [ -n "${f1:-}" ]; then
  fping_cpu=$(awk -v a="$f0" -v b="$f1" -v clk="$clk" 'BEGIN { printf "%.2f", (b - a) / clk }')
  fping_how="/proc over the span"
else
  fping_cpu=$fping_cpu_whole
  fping_how="the shell's times, whole run"
fi
printf '%d hosts at %d ms for %.1f s; load average %s at the start, %s at the end\n' "$count" "$interval" \
  "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$load0" "$load1"
span_figures "$tmp/arrivals.0" elant-monitor "$elant_cpu"
span_figures "$tmp/arrivals.1" fping "$fping_cpu"
echo "  (fping: -i $gap ms between targets; its CPU from $fping_how)"
awk -v ec="$elant_cpu" -v er="$(cat "$tmp/elant-monitor.total")" -v fc="$fping_cpu" -v fr="$(cat "$tmp/fping.total")" 'BEGIN {
  e = er ? ec / er : 0; f = fr ? fc / fr : 0
  printf "elant-monitor / fping, CPU per request: %.2f\n", (f > 0 ? e / f : 0) }'
grep -v '^$' "$tmp/elant.err" | head -n 5 || true
