#!/usr/bin/env bash
# Debian's Prometheus server scrapes elant-monitor (the service that elant --headless also runs,
# tested there by headless_e2e.sh) once a second inside a test host: the target
# is up (the page parses, in the OpenMetrics form Prometheus asks for first), and the figures it
# stores match the responder's own record. Needs root and the prometheus package; no display.
source "$(dirname "$0")/lib.sh"
e2e_require_tools ip curl prometheus python3
e2e_require_built "$ELANT_MONITOR"

E2E_HOST=elant-e2e-prom-$$
# 20 replies, 7 requests unanswered, then replies after 3 ms.
e2e_host_setup --schedule 3x20,dropx7 --delay 3

in_host() { "$TESTHOST" exec "$E2E_HOST" "$@"; }

# Started without a function between, so that the pid is the program's own (testhost.sh execs it).
"$TESTHOST" exec "$E2E_HOST" env ELANT_REGISTRY_DIR="$ELANT_REGISTRY_DIR" "$ELANT_MONITOR" --metrics 127.0.0.1:9464 -i:100 127.0.0.1 \
  >"$E2E_TMP/elant.log" 2>&1 &
E2E_APP_PIDS+=("$!")

cat >"$E2E_TMP/prometheus.yml" <<'YAML'
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: elant
    static_configs:
      - targets: ['127.0.0.1:9464']
YAML
"$TESTHOST" exec "$E2E_HOST" prometheus --config.file="$E2E_TMP/prometheus.yml" --storage.tsdb.path="$E2E_TMP/tsdb" \
  --web.listen-address=127.0.0.1:9090 >"$E2E_TMP/prometheus.log" 2>&1 &
E2E_APP_PIDS+=("$!")

# query EXPR: the value of the expression's one sample, or nothing.
query() {
  in_host curl -sS --max-time 10 -G --data-urlencode "query=$1" http://127.0.0.1:9090/api/v1/query 2>/dev/null |
    python3 -c 'import json, sys
r = json.load(sys.stdin)["data"]["result"]
print(r[0]["value"][1] if len(r) == 1 else "")' 2>/dev/null || true
}

# wait_value EXPR VALUE SECONDS
wait_value() {
  local _ got=""
  for _ in $(seq $(($3 * 2))); do
    got=$(query "$1")
    [ "$got" = "$2" ] && return 0
    sleep 0.5
  done
  fail "Prometheus: $1 is '$got', expected $2; elant: $(cat "$E2E_TMP/elant.log"); prometheus: $(tail -n 5 "$E2E_TMP/prometheus.log")"
}

wait_value 'up{job="elant"}' 1 60
# The unanswered requests settle at their time-out, 10 s after they went out.
dropped=$(grep -c 'action=drop' "$E2E_RESPONDER_LOG" || true)
[ "$dropped" -eq 7 ] || fail "the responder dropped $dropped requests by now"
wait_value 'elant_lost_total{host="127.0.0.1",address="127.0.0.1"}' 7 60
wait_value 'elant_up{host="127.0.0.1"}' 1 30

# What Prometheus stored never runs ahead of the responder's record, nor far behind it.
stored=$(query 'elant_replies_total{host="127.0.0.1"}')
answered=$(grep -c '^reply ' "$E2E_RESPONDER_LOG")
[ -n "$stored" ] && [ "$stored" -le "$answered" ] && [ "$stored" -ge 20 ] ||
  fail "Prometheus holds $stored replies, the responder has sent $answered"
# The histogram as stored: its +Inf bucket holds every reply, and no reply took less than the
# 3 ms the responder held it.
whole=$(query 'elant_rtt_seconds_bucket{host="127.0.0.1",le="+Inf"} == bool ignoring(le) elant_rtt_seconds_count{host="127.0.0.1"}')
[ "$whole" = 1 ] || fail "the histogram's +Inf bucket differs from its count ($whole)"
fast=$(query 'count(elant_rtt_seconds_bucket{host="127.0.0.1",le="0.002"} > 0)')
[ -z "$fast" ] || fail "Prometheus stored replies faster than the responder's 3 ms hold"
echo "Prometheus: up, 7 lost as dropped, $stored of $answered replies stored"
echo "PASSED"
