#!/usr/bin/env bash
# A raised alert traces the host's path for the rule's TraceSeconds, and the trace is kept: the
# alert's event line names the elant-history command that prints it, and that command shows the
# two routers of a test path and the destination. Needs root (network namespaces); no display.
source "$(dirname "$0")/lib.sh"
e2e_require_tools ip
ELANT_HISTORY=$E2E_BINARY_DIR/tools/elant-history
e2e_require_built "$ELANT" "$ELANT_REG" "$ELANT_HISTORY"

E2E_PATH=elant-e2e-trace-$$
e2e_path_setup 2
dest=$("$TESTPATH" addr "$E2E_PATH" dst 4)

# Any reply raises the rule (its round trip is above 1 µs) and it stays raised: one trace of 3 s.
rule=HKCU\\Software\\Hollin\\Elant\\Alerts\\slow
reg() { "$ELANT_REG" add "$@" /f >/dev/null || fail "elant-reg add $*"; }
reg "$rule" /v Host /d "$dest"
reg "$rule" /v Metric /d rtt
reg "$rule" /v Window /t REG_DWORD /d 1
reg "$rule" /v Raise /d 0.001
reg "$rule" /v Clear /d 0
reg "$rule" /v TraceSeconds /t REG_DWORD /d 3

"$TESTPATH" exec "$E2E_PATH" src env ELANT_REGISTRY_DIR="$ELANT_REGISTRY_DIR" ELANT_HISTORY_DB="$ELANT_HISTORY_DB" \
  "$ELANT" --headless -i:100 "$dest" >"$E2E_TMP/elant.out" 2>"$E2E_TMP/elant.err" &
wrapper=$!
E2E_APP_PIDS+=("$wrapper")

pattern=" alert-raised host=$dest address=$dest rule=slow metric=rtt value=[0-9.]+ threshold=0.001 trace=\"elant-history path $dest --since ([0-9:TZ-]+) --until ([0-9:TZ-]+)\"\$"
line=""
for _ in $(seq 100); do
  line=$(grep -E "$pattern" "$E2E_TMP/elant.out" || true)
  [ -n "$line" ] && break
  kill -0 "$wrapper" 2>/dev/null || fail "elant ended early: $(cat "$E2E_TMP/elant.err")"
  sleep 0.1
done
[ -n "$line" ] || fail "no alert-raised line naming its trace: $(cat "$E2E_TMP/elant.out")"
since=$(sed -E "s/.*$pattern/\1/" <<<"$line")
until=$(sed -E "s/.*$pattern/\2/" <<<"$line")

# The trace runs its 3 s, then the service ends and its history is complete.
sleep 5
pid=$(pgrep -P "$wrapper" -x elant || echo "$wrapper")
kill -TERM "$pid"
e2e_wait_exit "$wrapper" 5 || fail "elant still runs 5 s after SIGTERM"
wait "$wrapper" || fail "SIGTERM: exit status $?; elant said: $(cat "$E2E_TMP/elant.err")"

"$ELANT_HISTORY" path "$dest" --since "$since" --until "$until" >"$E2E_TMP/path.txt" ||
  fail "elant-history path: $(cat "$E2E_TMP/path.txt")"
grep -qx 'hops=3' "$E2E_TMP/path.txt" || fail "the kept trace: $(cat "$E2E_TMP/path.txt")"
rounds=$(awk -F= '$1 == "rounds" { print $2 }' "$E2E_TMP/path.txt")
# One round a second for 3 s; the first may begin before the range's whole second.
[ "$rounds" -ge 2 ] && [ "$rounds" -le 4 ] || fail "$rounds rounds kept for a 3 s trace: $(cat "$E2E_TMP/path.txt")"
for hop in 1 2 3; do
  if [ "$hop" -le 2 ]; then address=$("$TESTPATH" addr "$E2E_PATH" "r$hop" 4); else address=$dest; fi
  grep -q "^hop=$hop addresses=$address " "$E2E_TMP/path.txt" || fail "hop $hop is not $address: $(cat "$E2E_TMP/path.txt")"
done
echo "PASSED"
