#!/usr/bin/env bash
# A silent host at a 50 ms interval keeps about 200 requests waiting for their 10 s time-out;
# closing the window must still end the program within a second. File, Exit ends it as well.
source "$(dirname "$0")/lib.sh"
e2e_require
requests_log=/run/elant-testhost/elant-e2e-$$/requests.log
e2e_setup --drop-all --log "$requests_log"

# Waits for the process to end; prints the milliseconds that took, or fails after LIMIT ms.
ms_until_gone() {
  local pid=$1 limit=$2 start now
  start=$(date +%s%N)
  while kill -0 "$pid" 2>/dev/null; do
    now=$(date +%s%N)
    [ $(((now - start) / 1000000)) -le "$limit" ] || fail "elant still runs $limit ms after it was told to end"
    sleep 0.02
  done
  echo $((($(date +%s%N) - start) / 1000000))
}

e2e_start_elant -h:127.0.0.1 -i:50 -a:1
win=$(e2e_window)
e2e_wait_title "$win" "Echolant: 127.0.0.1" 5
sleep 10
pid=$(xdotool getwindowpid "$win")
waiting=$(grep -c '^request ' "$requests_log")
threads=$(ls "/proc/$pid/task" | wc -l)
echo "requests waiting for their time-out: $waiting; threads: $threads"
[ "$waiting" -ge 150 ] || fail "expected about 200 requests waiting, the host saw $waiting"
[ "$threads" -le 8 ] || fail "a silent host should keep at most 8 threads, saw $threads"
"$E2E_BINARY_DIR/tests/e2e/close-window" "$win"
echo "ended $(ms_until_gone "$pid" 1000) ms after the window closed"

e2e_start_elant -h:127.0.0.1 -i:50 -a:1
win=$(e2e_window)
e2e_wait_title "$win" "Echolant: 127.0.0.1" 5
sleep 2
pid=$(xdotool getwindowpid "$win")
xdotool windowfocus --sync "$win"
xdotool key alt+f
sleep 0.3
xdotool key x
echo "ended $(ms_until_gone "$pid" 1000) ms after File, Exit"
echo "PASSED"
