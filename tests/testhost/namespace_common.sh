# Shell functions that testhost.sh and testpath.sh share: root and name checks, finding and
# running our scripted responder inside a namespace, and removing what dead test runs left.
# The sourcing script sets state_root (its folder under /run) and kind ("host" or "path") first,
# and defines destroy NAME.

die() {
  echo "${0##*/}: $*" >&2
  exit 1
}

need_root() {
  [ "$(id -u)" -eq 0 ] || die "test ${kind}s need root (network namespaces)"
  command -v ip >/dev/null || die "the ip command (iproute2) is missing"
}

check_name() {
  [[ "$1" =~ ^[A-Za-z0-9_.-]{1,40}$ ]] || die "bad $kind name '$1'"
}

responder_binary() {
  if [ -n "${ELANT_RESPONDER:-}" ]; then
    echo "$ELANT_RESPONDER"
    return
  fi
  local here candidate
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  for candidate in "${ELANT_BINARY_DIR:-}/tests/testhost/elant-responder" \
    "$here"/build/*/tests/testhost/elant-responder; do
    [ -x "$candidate" ] && { echo "$candidate"; return; }
  done
  die "elant-responder not found; set ELANT_RESPONDER or ELANT_BINARY_DIR"
}

# True while PID runs; an exited process that nobody has reaped yet (a zombie) does not count.
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ -n "$state" && "$state" != Z* ]]
}

stop_responder() {
  local pidfile=$state_root/$1/responder.pid pid
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  rm -f "$pidfile"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    running "$pid" || return 0
    sleep 0.01
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# start_responder NAME NAMESPACE LOG [RESPONDER-ARGS...]: (re)starts the responder of NAME inside
# NAMESPACE, its standard error appended to LOG, and returns once it listens; fails if it does not
# say so within 10 s, with nothing left running.
start_responder() {
  local name=$1 ns=$2 log=$3 binary fifo line
  shift 3
  stop_responder "$name"
  binary=$(responder_binary)
  fifo=$state_root/$name/ready
  rm -f "$fifo"
  mkfifo "$fifo"
  ip netns exec "$ns" "$binary" "$@" >"$fifo" 2>>"$log" </dev/null &
  echo "$!" >"$state_root/$name/responder.pid"
  # The responder prints "ready" once its socket is open.
  if ! read -r -t 10 line <"$fifo" || [ "$line" != ready ]; then
    stop_responder "$name"
    rm -f "$fifo"
    return 1
  fi
  rm -f "$fifo"
}

# Destroys every test host or path whose creator has died.
collect_garbage() {
  local dir name owner
  for dir in "$state_root"/*/; do
    [ -d "$dir" ] || continue
    name=$(basename "$dir")
    owner=$(cat "$dir/owner" 2>/dev/null || echo 0)
    kill -0 "$owner" 2>/dev/null || destroy "$name"
  done
}
