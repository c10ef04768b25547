#!/usr/bin/env bash
# SIGTERM and SIGINT end elant as closing its window does: exit status 0, its notice socket
# removed. Run as root, it holds no-new-privileges once its ICMP socket is open.
source "$(dirname "$0")/lib.sh"
e2e_require
e2e_setup --delay 5

for signal in TERM INT; do
  e2e_start_elant -h:127.0.0.1 -i:100 -a:1
  wrapper=$E2E_PID
  win=$(e2e_window)
  e2e_wait_title "$win" "Echolant: 127.0.0.1" 5
  pid=$(xdotool getwindowpid "$win")
  sockets=("$XDG_RUNTIME_DIR"/elant/*.sock)
  [ "${#sockets[@]}" -eq 1 ] && [ -S "${sockets[0]}" ] || fail "expected one notice socket, found: ${sockets[*]}"
  grep -q '^NoNewPrivs:[[:space:]]*1$' "/proc/$pid/status" || fail "run as root without no-new-privileges"

  kill "-$signal" "$pid"
  status=0
  wait "$wrapper" || status=$?
  [ "$status" -eq 0 ] || fail "SIG$signal: exit status $status; elant said: $(cat "$E2E_TMP/elant.log")"
  [ ! -e "${sockets[0]}" ] || fail "SIG$signal left the notice socket ${sockets[0]} behind"
  echo "SIG$signal: ended with status 0, socket removed"
done
echo "PASSED"
