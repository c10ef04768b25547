#!/usr/bin/env bash
# elant --headless --path over a test path of three real routers: the metrics page carries the
# path's hops (promtool accepts it), each hop's counters and its answering address, and a reroute
# of the last router mid-run gives exactly one route-changed line and one counted route change.
# Needs root (network namespaces), mtr is not needed; no display.
source "$(dirname "$0")/lib.sh"
e2e_require_tools ip curl promtool python3
e2e_require_built "$ELANT"

e2e_path_setup 3
dest=$("$TESTPATH" addr "$E2E_PATH" dst 4)

"$TESTPATH" exec "$E2E_PATH" src env ELANT_REGISTRY_DIR="$ELANT_REGISTRY_DIR" ELANT_HISTORY_DB="$ELANT_HISTORY_DB" \
  "$ELANT" --headless --path --metrics 127.0.0.1:9464 -i:100 "$dest" >"$E2E_TMP/elant.out" 2>"$E2E_TMP/elant.err" &
E2E_APP_PIDS+=("$!")

scrape() { "$TESTPATH" exec "$E2E_PATH" src curl -sS --max-time 5 http://127.0.0.1:9464/metrics 2>/dev/null || true; }
# value SERIES: the value of one series on the page, or nothing.
value() { scrape | awk -v s="$1" '$1 == s { print $2 }'; }
wait_value() {
  local _ got=""
  for _ in $(seq 60); do
    got=$(value "$1")
    [ "$got" = "$2" ] && return 0
    sleep 0.5
  done
  fail "$1 is '$got', expected $2; elant: $(cat "$E2E_TMP/elant.err")"
}

wait_value "elant_path_hops{host=\"$dest\"}" 4
page=$(scrape)
echo "$page" >"$E2E_TMP/page.txt"
promtool check metrics <"$E2E_TMP/page.txt" || fail "promtool refuses the page: $(cat "$E2E_TMP/page.txt")"
for hop in 1 2 3 4; do
  if [ "$hop" -le 3 ]; then address=$("$TESTPATH" addr "$E2E_PATH" "r$hop" 4); else address=$dest; fi
  grep -q "^elant_hop_last_rtt_seconds{host=\"$dest\",hop=\"$hop\",address=\"$address\"} " "$E2E_TMP/page.txt" ||
    fail "no last round trip of $address at hop $hop: $(grep elant_hop_last "$E2E_TMP/page.txt")"
  sent=$(value "elant_hop_requests_total{host=\"$dest\",hop=\"$hop\"}")
  lost=$(value "elant_hop_lost_total{host=\"$dest\",hop=\"$hop\"}")
  [ -n "$sent" ] && [ "$sent" -ge 1 ] && [ "$lost" = 0 ] || fail "hop $hop: $sent requests, $lost lost"
  [ "$(value "elant_hop_rate_limited{host=\"$dest\",hop=\"$hop\"}")" = 0 ] || fail "hop $hop judged rate-limited"
done
[ "$(value "elant_route_changes_total{host=\"$dest\"}")" = 0 ] || fail "a route change before the reroute"

"$TESTPATH" reroute "$E2E_PATH" r3
"$TESTPATH" exec "$E2E_PATH" r3b sysctl -q -w net.ipv4.icmp_ratelimit=0
wait_value "elant_route_changes_total{host=\"$dest\"}" 1
rerouted=$("$TESTPATH" addr "$E2E_PATH" r3b 4)
# Ten more rounds: still one change.
sleep 1
[ "$(value "elant_route_changes_total{host=\"$dest\"}")" = 1 ] || fail "more than one route change"
changes=$(grep -c ' route-changed ' "$E2E_TMP/elant.out" || true)
[ "$changes" = 1 ] || fail "$changes route-changed lines: $(cat "$E2E_TMP/elant.out")"
grep -q " route-changed host=$dest address=$dest hop=3 before=$("$TESTPATH" addr "$E2E_PATH" r3 4) after=$rerouted\$" "$E2E_TMP/elant.out" ||
  fail "route-changed line: $(grep route-changed "$E2E_TMP/elant.out")"
scrape | promtool check metrics || fail "promtool refuses the page after the change"
echo "PASSED"
