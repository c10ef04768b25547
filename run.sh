#!/usr/bin/env bash
# Installs whatever is missing, builds, and starts Echolant with the given arguments.
# Without a display it starts the program on a virtual display (Xvfb) and saves a screenshot
# of it every few seconds, so a headless machine can watch it run. Ctrl-C ends both.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

install_missing_packages "${ELANT_PACKAGES[@]}"
configure_and_build default elant elant-reg
elant=$PWD/build/default/src/app/elant

# The program needs an ICMP socket: unprivileged ICMP for the user's group, or CAP_NET_RAW.
icmp_allowed() {
  [ "$(id -u)" -eq 0 ] && return 0
  local low high g
  read -r low high </proc/sys/net/ipv4/ping_group_range || return 1
  for g in $(id -G); do
    [ "$g" -ge "$low" ] && [ "$g" -le "$high" ] && return 0
  done
  getcap "$elant" 2>/dev/null | grep -q cap_net_raw && return 0
  return 1
}
if ! icmp_allowed; then
  cat >&2 <<MSG
Echolant cannot open an ICMP socket as this user. Either let your group use unprivileged ICMP:
  sudo sysctl -w net.ipv4.ping_group_range="0 2147483647"
or give the program the raw-socket capability:
  sudo setcap cap_net_raw+ep $elant
MSG
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$elant" "$@"
fi

echo "No display found: starting Echolant on a virtual display (Xvfb)."
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
shots=$(mktemp -d "${TMPDIR:-/tmp}/elant-screens.XXXXXX")
shot=$shots/elant.png
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for _ in $(seq 50); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
DISPLAY=$display "$elant" "$@" &
app_pid=$!
echo "A screenshot of the window is saved every 3 seconds to: $shot"
echo "Press Ctrl-C to end."
while kill -0 "$app_pid" 2>/dev/null; do
  sleep 3
  # The main window when it can be found, else the whole screen.
  window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Echolant' 2>/dev/null | head -n 1 || true)
  DISPLAY=$display import -window "${window:-root}" "$shot.tmp.png" 2>/dev/null && mv "$shot.tmp.png" "$shot" || true
done
wait "$app_pid"
