# Shared steps of the end-to-end tests: the real elant on a virtual display inside a test host.
# Sourced by the test scripts; needs root (network namespaces), Xvfb, xdotool and ImageMagick.
# A test that cannot run here exits 77, which CTest counts as skipped.

set -euo pipefail

E2E_SOURCE_DIR=${ELANT_SOURCE_DIR:?run through ctest}
E2E_BINARY_DIR=${ELANT_BINARY_DIR:?run through ctest}
ELANT=$E2E_BINARY_DIR/src/app/elant
ELANT_MONITOR=$E2E_BINARY_DIR/src/service/elant-monitor
ELANT_REG=$E2E_BINARY_DIR/tools/elant-reg
TESTHOST=$E2E_SOURCE_DIR/tests/testhost/testhost.sh
TESTPATH=$E2E_SOURCE_DIR/tests/testpath/testpath.sh
source "$E2E_SOURCE_DIR/scripts/common.sh"
export ELANT_RESPONDER=$E2E_BINARY_DIR/tests/testhost/elant-responder

skip() {
  echo "SKIPPED: $*"
  exit 77
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# e2e_require_tools TOOL...: skips without root (test hosts and paths are network namespaces) or
# without one of the tools.
e2e_require_tools() {
  [ "$(id -u)" -eq 0 ] || skip "needs root for a network-namespace test host"
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
}

# e2e_require_built BINARY...: fails when one of our programs is not built.
e2e_require_built() {
  local binary
  for binary in "$@"; do
    [ -x "$binary" ] || fail "${binary##*/} not built at $binary"
  done
}

# What a test of the window needs.
e2e_require() {
  e2e_require_tools Xvfb xdotool import convert ip
  e2e_require_built "$ELANT"
}

E2E_HOST=""
E2E_PATH=""
E2E_XVFB_PID=""
E2E_TMP=""
E2E_APP_PIDS=()

e2e_cleanup() {
  local pid
  for pid in "${E2E_APP_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$E2E_XVFB_PID" ] && kill "$E2E_XVFB_PID" 2>/dev/null || true
  [ -n "$E2E_HOST" ] && "$TESTHOST" destroy "$E2E_HOST" >/dev/null 2>&1 || true
  [ -n "$E2E_PATH" ] && "$TESTPATH" destroy "$E2E_PATH" >/dev/null 2>&1 || true
  [ -n "$E2E_TMP" ] && rm -rf "$E2E_TMP"
}

# e2e_tmp_setup: a folder of the test's own (E2E_TMP) for the settings, the history and the
# runtime files, and everything the test sets up removed at exit.
e2e_tmp_setup() {
  trap e2e_cleanup EXIT
  E2E_TMP=$(mktemp -d)
  export ELANT_REGISTRY_DIR=$E2E_TMP/registry
  export ELANT_HISTORY_DB=$E2E_TMP/history.db
  export XDG_RUNTIME_DIR=$E2E_TMP/runtime
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
}

# e2e_host_setup RESPONDER-ARGS...: the test's folder (e2e_tmp_setup) and a test host (E2E_HOST,
# elant-e2e-PID unless the test named it) whose responder answers as the arguments say, its
# summary in E2E_RESPONDER_LOG. E2E_PING_GROUP=closed makes a host where unprivileged ICMP sockets
# are refused.
e2e_host_setup() {
  e2e_tmp_setup
  E2E_HOST=${E2E_HOST:-elant-e2e-$$}
  "$TESTHOST" create "$E2E_HOST" --ping-group "${E2E_PING_GROUP:-open}" >/dev/null
  E2E_RESPONDER_LOG=$E2E_TMP/responder.log
  "$TESTHOST" responder "$E2E_HOST" -- --log "$E2E_RESPONDER_LOG" "$@" >/dev/null
}

# e2e_path_setup ROUTERS: the test's folder (e2e_tmp_setup) and a test path (E2E_PATH,
# elant-e2e-path-PID unless the test named it) of that many routers, each answering every request
# that runs out of hops (no rate limit).
e2e_path_setup() {
  e2e_tmp_setup
  E2E_PATH=${E2E_PATH:-elant-e2e-path-$$}
  "$TESTPATH" create "$E2E_PATH" --routers "$1"
  local router
  for ((router = 1; router <= $1; router++)); do
    "$TESTPATH" exec "$E2E_PATH" "r$router" sysctl -q -w net.ipv4.icmp_ratelimit=0
  done
}

# e2e_setup RESPONDER-ARGS...: the test host as e2e_host_setup makes it, and a virtual display.
e2e_setup() {
  e2e_host_setup "$@"
  e2e_display 1920x1080x24
}

# e2e_display SCREEN: (re)starts the virtual display with one screen of SCREEN, e.g. 1024x768x24,
# on a display number Xvfb picks among the free ones.
e2e_display() {
  if [ -n "$E2E_XVFB_PID" ]; then
    kill "$E2E_XVFB_PID" 2>/dev/null || true
    wait "$E2E_XVFB_PID" 2>/dev/null || true
    E2E_XVFB_PID=""
  fi
  start_virtual_display "$1" "$E2E_TMP/xvfb.log" || fail "no virtual display"
  E2E_XVFB_PID=$XVFB_PID
}

# e2e_start_elant ARGS...: starts elant inside the test host; sets E2E_PID.
e2e_start_elant() {
  "$TESTHOST" exec "$E2E_HOST" env DISPLAY="$DISPLAY" ELANT_REGISTRY_DIR="$ELANT_REGISTRY_DIR" \
    XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" QT_QPA_PLATFORM=xcb ${QT_SCALE_FACTOR:+QT_SCALE_FACTOR=$QT_SCALE_FACTOR} \
    "$ELANT" "$@" >"$E2E_TMP/elant.log" 2>&1 &
  E2E_PID=$!
  E2E_APP_PIDS+=("$E2E_PID")
}

# e2e_window: prints the id of elant's main window once it is mapped.
e2e_window() {
  local _ id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name '^Echolant' 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  fail "no Echolant window appeared; elant said: $(cat "$E2E_TMP/elant.log")"
}

# e2e_wait_exit PID SECONDS: waits until the process has ended; fails (returns 1) when it still
# runs after SECONDS.
e2e_wait_exit() {
  local _
  for _ in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$1" 2>/dev/null
}

# e2e_wait_title WINDOW TITLE SECONDS: waits until the window has that title.
e2e_wait_title() {
  local _ title
  for _ in $(seq $(($3 * 10))); do
    title=$(xdotool getwindowname "$1" 2>/dev/null || true)
    [ "$title" = "$2" ] && return 0
    sleep 0.1
  done
  fail "window title is '$title', expected '$2'"
}

# e2e_screenshot WINDOW FILE
e2e_screenshot() {
  import -window "$1" "$2" || fail "screenshot failed"
}

# e2e_pixel FILE X Y: prints "R G B" of one pixel.
e2e_pixel() {
  convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- | tail -n 1 |
    sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/'
}

# e2e_requests: prints how many echo requests the responder has received so far.
e2e_requests() {
  grep -c '^request ' "$E2E_RESPONDER_LOG" 2>/dev/null || true
}

# e2e_wait_requests COUNT SECONDS: waits until the responder has received COUNT echo requests; a
# busy machine may take longer than the interval says, so the responder's record decides.
e2e_wait_requests() {
  local _
  for _ in $(seq $(($2 * 10))); do
    [ "$(e2e_requests)" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "the responder saw $(e2e_requests) requests in $2 s, expected $1"
}

# e2e_dark_pixels FILE X Y W H: prints how many pixels of the rectangle are near black (an
# enabled button's caption; a disabled one is drawn grey).
e2e_dark_pixels() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- |
    awk -F'[(),]' 'NR > 1 && $2 < 80 && $3 < 80 && $4 < 80 { n++ } END { print n + 0 }'
}

# e2e_client_top FILE: prints the y of the client area's top in a window screenshot (the client
# area is 263 pixels high, below the menu bar).
e2e_client_top() {
  echo $(($(identify -format '%h' "$1") - 263))
}

# e2e_graph_origin FILE: prints "X Y" of the graph's top-left pixel in a window screenshot. The
# client area is 409 x 263 below the menu bar; the graph sits at 39, 204 in it.
e2e_graph_origin() {
  echo "39 $(($(e2e_client_top "$1") + 204))"
}
