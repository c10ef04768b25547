#!/usr/bin/env bash
# The path trace over a test path of four real routers, IPv4 and IPv6, as root (raw socket) and as
# an unprivileged user allowed only by ping_group_range (datagram socket): r1, r3 and r4 answer
# every request (their ICMP rate limits off), r2 answers one a second (IPv4's default limit), r3
# drops 20 % of what it forwards, and the destination's responder holds each reply 20 ms. mtr
# runs over the same path at the same time. Then r4 is routed round, which must give exactly one
# route change.
# Root only; exits 77 (skipped) with the reason otherwise.
set -euo pipefail

skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "needs root for network namespaces"
for tool in ip nft mtr python3 setpriv; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
here=$(cd "$(dirname "$0")" && pwd)
testpath=$here/../testpath/testpath.sh
report=${PATH_REPORT:-${ELANT_BINARY_DIR:-$here/../../build/default}/tests/path/path_report}
[ -x "$report" ] || fail "path_report not built at $report"
export ELANT_BINARY_DIR=${ELANT_BINARY_DIR:-$(cd "$(dirname "$report")/../.." && pwd)}

loss=20
delay_ms=20
interval_ms=100
compared=100 # rounds compared with mtr's as many cycles
after=30     # rounds after the reroute, enough for a change to last
tmp=$(mktemp -d)
paths=()
tracers=()
cleanup() {
  local p
  for p in "${tracers[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${paths[@]}"; do "$testpath" destroy "$p" || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

no_rate_limit() {
  "$testpath" exec "$1" "$2" sysctl -q -w net.ipv4.icmp_ratelimit=0 net.ipv6.icmp.ratelimit=0
}

# run_case FAMILY root|user
run_case() {
  local family=$1 who=$2 name=elant-pt-$$-$1-$2 group=closed
  local -a as=()
  if [ "$who" = user ]; then
    group=open
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all)
  fi
  paths+=("$name")
  "$testpath" create "$name" --routers 4 --ping-group "$group"
  local r
  for r in r1 r3 r4; do no_rate_limit "$name" "$r"; done
  # r2 answers one request a second: IPv4's default limit. IPv6's default on recent kernels is ten
  # a second, and is scaled by the prefix of the route back (a /64 allows four times as many):
  # one second and a host route give it IPv4's, well below what the tracer and mtr send together.
  "$testpath" exec "$name" r2 sysctl -q -w net.ipv4.icmp_ratelimit=1000 net.ipv6.icmp.ratelimit=1000
  "$testpath" exec "$name" r2 ip -6 route add fd00:77::1/128 via fd00:77:1::1
  "$testpath" loss "$name" r3 "$loss"
  "$testpath" responder "$name" --log "$tmp/$name.responder" -- --log "$tmp/$name.held" --delay "$delay_ms" >/dev/null
  local dest addresses=()
  dest=$("$testpath" addr "$name" dst "$family")
  for r in r1 r2 r3 r4 dst; do addresses+=("$("$testpath" addr "$name" "$r" "$family")"); done

  # The tracer runs on until a line on its input, after the reroute.
  mkfifo "$tmp/$name.go"
  "$testpath" exec "$name" src "${as[@]}" "$report" "$dest" --interval "$interval_ms" --more-on-input "$after" \
    --snapshot "$compared" --timeout 1000 <"$tmp/$name.go" >"$tmp/$name.trace" 2>"$tmp/$name.err" &
  local tracer=$!
  tracers+=("$tracer")
  exec 3>"$tmp/$name.go"
  "$testpath" exec "$name" src mtr -n --json -"$family" -c "$compared" -i 0.1 "$dest" >"$tmp/$name.mtr" 2>&1
  local _
  for _ in $(seq 300); do
    [ -s "$tmp/$name.trace" ] && break
    sleep 0.1
  done
  [ -s "$tmp/$name.trace" ] || fail "$family/$who: no table after $compared rounds: $(cat "$tmp/$name.err")"
  "$testpath" reroute "$name" r4
  no_rate_limit "$name" r4b
  echo go >&3
  exec 3>&-
  wait "$tracer" || fail "$family/$who: the tracer failed: $(cat "$tmp/$name.err")"
  python3 "$here/compare_with_mtr.py" --trace "$tmp/$name.trace" --mtr "$tmp/$name.mtr" --held "$tmp/$name.held" \
    --addresses "${addresses[*]}" --rerouted "$("$testpath" addr "$name" r4b "$family")" \
    --loss "$loss" --delay-ms "$delay_ms" --rate-limited 2 --label "IPv$family as $who" ||
    fail "IPv$family as $who"
  "$testpath" destroy "$name"
}

for family in 4 6; do
  for who in root user; do run_case "$family" "$who"; done
done
echo PASSED
