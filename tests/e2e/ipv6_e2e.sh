#!/usr/bin/env bash
# An IPv6 host on the real program: "::1" given as a plain argument starts by itself, the title
# names it, the test host's responder answers over ICMPv6 in 20 ms (the kernel's own echo replies
# are off there), the graph's newest bars show that time, and the host joins the recent-host list.
source "$(dirname "$0")/lib.sh"
e2e_require
[ -e /proc/sys/net/ipv6/icmp/echo_ignore_all ] || skip "this machine has no IPv6"
e2e_setup --delay 20 --realtime

e2e_start_elant ::1
win=$(e2e_window)
e2e_wait_title "$win" "Echolant: ::1" 5
e2e_wait_requests 6 30

shot=$E2E_TMP/ipv6.png
e2e_screenshot "$win" "$shot"
read -r gx gy < <(e2e_graph_origin "$shot")
answered=0
for slot in 176 177 178; do
  read -r r g b < <(e2e_pixel "$shot" $((gx + 2 * slot - 2)) $((gy + 45)))
  [ "$r" -le 60 ] && [ "$g" -ge 170 ] && [ "$g" -le 250 ] && [ "$b" -ge 230 ] && answered=$((answered + 1))
done
[ "$answered" -ge 2 ] || fail "only $answered of the newest bars show the 20 ms colour"

hosts=$("$ELANT_REG" query 'HKCU\Software\Hollin\Elant' /v RecentHosts)
grep -q '::1' <<<"$hosts" || fail "::1 is not in the recent-host list: $hosts"
"$E2E_BINARY_DIR/tests/e2e/close-window" "$win"
echo "PASSED"
