#!/usr/bin/env bash
# Installs whatever is missing, builds, and starts Echolant with the given arguments.
# Without a display it starts the program on a virtual display (Xvfb) and saves a screenshot
# of it every few seconds, so a headless machine can watch it run. Ctrl-C ends both.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

install_missing_packages "${ELANT_RUN_PACKAGES[@]}"
# The program alone: no test frameworks and no display are needed to configure and build it.
configure_and_build release elant elant-monitor elant-reg elant-history
elant=$PWD/build/release/src/app/elant

# Without ICMP rights the program itself names the cause and both remedies, once, and exits.
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$elant" "$@"
fi

echo "No display found: starting Echolant on a virtual display (Xvfb)."
shots=$(mktemp -d "${TMPDIR:-/tmp}/elant-screens.XXXXXX")
shot=$shots/elant.png
cleanup() {
  if [ -n "${app_pid:-}" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  # Only the last screenshot stays.
  find "$shots" -mindepth 1 ! -path "$shot" -delete 2>/dev/null || true
  [ -e "$shot" ] || rmdir "$shots" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM
start_virtual_display 1920x1080x24 "$shots/xvfb.log" || die "cannot run Echolant without a display"
"$elant" "$@" &
app_pid=$!
echo "A screenshot of the window is saved every 3 seconds to: $shot"
echo "Press Ctrl-C to end."
while kill -0 "$app_pid" 2>/dev/null; do
  sleep 3
  # The main window when it can be found, else the whole screen.
  window=$(xdotool search --onlyvisible --name '^Echolant' 2>/dev/null | head -n 1 || true)
  import -window "${window:-root}" "$shot.tmp.png" 2>/dev/null && mv "$shot.tmp.png" "$shot" || true
done
wait "$app_pid"
