# Shell functions that testhost.sh and testpath.sh share: usage, root and name checks, the
# ping-group and kernel echo settings, finding and running our scripted responder inside a
# namespace, and the destroy and gc commands. The sourcing script sets state_root (its folder under
# /run) and kind ("host" or "path") first, defines destroy NAME, and begins with its usage in
# comment lines after the first.

die() {
  echo "${0##*/}: $*" >&2
  exit 1
}

usage() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0" >&2
  exit 2
}

need_root() {
  [ "$(id -u)" -eq 0 ] || die "test ${kind}s need root (network namespaces)"
  command -v ip >/dev/null || die "the ip command (iproute2) is missing"
}

check_name() {
  [[ "$1" =~ ^[A-Za-z0-9_.-]{1,40}$ ]] || die "bad $kind name '$1'"
}

# The net.ipv4.ping_group_range of --ping-group open (every group may open a datagram ICMP socket)
# or closed (none may: only a raw socket works).
ping_group_range() {
  case "$1" in
  open) echo "0 2147483647" ;;
  closed) echo "1 0" ;;
  *) die "--ping-group takes open or closed" ;;
  esac
}

# kernel_echo NAMESPACE 1|0: whether the kernel there ignores echo requests (1) or answers them,
# over ICMPv6 as well where the host has IPv6.
kernel_echo() {
  local ns=$1 ignore=$2
  ip netns exec "$ns" sysctl -q -w net.ipv4.icmp_echo_ignore_all="$ignore"
  if [ -e /proc/sys/net/ipv6/icmp/echo_ignore_all ]; then
    ip netns exec "$ns" sysctl -q -w net.ipv6.icmp.echo_ignore_all="$ignore"
  fi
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

# responder_command NAME NAMESPACE [--log FILE] [-- RESPONDER-ARGS...]: the responder command's
# arguments, handed to start_responder (the log is /dev/null without --log); says so and fails
# when the responder does not start, leaving the caller to undo what it set up for it.
responder_command() {
  local name=$1 ns=$2 log=/dev/null
  shift 2
  if [ "${1:-}" = --log ]; then
    log=${2:?}
    shift 2
  fi
  [ "${1:-}" = -- ] && shift
  start_responder "$name" "$ns" "$log" "$@" && return 0
  echo "${0##*/}: the responder did not start (arguments: $*)" >&2
  return 1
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

# The commands that both scripts take alike, destroy NAME and gc; anything else is a usage error.
common_command() {
  case "$1" in
  destroy)
    need_root
    local name=${2:?$(usage)}
    check_name "$name"
    destroy "$name"
    ;;
  gc)
    need_root
    collect_garbage
    ;;
  *)
    usage
    ;;
  esac
}
