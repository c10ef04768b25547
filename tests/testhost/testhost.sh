#!/usr/bin/env bash
# ICMP test hosts: network namespaces with the kernel's echo replies off and, optionally, our
# scripted responder (elant-responder) answering inside. Root only. See README.md.
#
#   testhost.sh create NAME [--ping-group open|closed]
#   testhost.sh responder NAME [--log FILE] [-- RESPONDER-ARGS...]   start (or restart) the responder
#   testhost.sh stop-responder NAME
#   testhost.sh exec NAME CMD [ARGS...]
#   testhost.sh destroy NAME
#   testhost.sh gc                        remove hosts left behind by test runs that died
set -euo pipefail

state_root=/run/elant-testhost

die() {
  echo "testhost.sh: $*" >&2
  exit 1
}

usage() {
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

need_root() {
  [ "$(id -u)" -eq 0 ] || die "test hosts need root (network namespaces)"
  command -v ip >/dev/null || die "the ip command (iproute2) is missing"
}

check_name() {
  [[ "$1" =~ ^[A-Za-z0-9_.-]{1,40}$ ]] || die "bad host name '$1'"
}

responder_binary() {
  if [ -n "${ELANT_RESPONDER:-}" ]; then
    echo "$ELANT_RESPONDER"
    return
  fi
  local here candidate
  here=$(cd "$(dirname "$0")/../.." && pwd)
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

destroy() {
  stop_responder "$1"
  rm -rf "${state_root:?}/$1"
  ip netns del "$1" 2>/dev/null || true
}

cmd=${1:-}
[ -n "$cmd" ] || usage
shift

case "$cmd" in
create)
  need_root
  name=${1:?$(usage)}
  check_name "$name"
  shift
  group=open
  if [ "${1:-}" = --ping-group ]; then
    group=${2:?}
    shift 2
  fi
  case "$group" in
  open) range="0 2147483647" ;;
  closed) range="1 0" ;;
  *) die "--ping-group takes open or closed" ;;
  esac
  ip netns add "$name"
  mkdir -p "$state_root/$name"
  echo "$PPID" >"$state_root/$name/owner"
  ip netns exec "$name" ip link set lo up
  ip netns exec "$name" sysctl -q -w net.ipv4.icmp_echo_ignore_all=1
  # The kernel stays silent for ICMPv6 as well, where the host has IPv6.
  if [ -e /proc/sys/net/ipv6/icmp/echo_ignore_all ]; then
    ip netns exec "$name" sysctl -q -w net.ipv6.icmp.echo_ignore_all=1
  fi
  ip netns exec "$name" sysctl -q -w net.ipv4.ping_group_range="$range"
  ;;
responder)
  need_root
  name=${1:?$(usage)}
  check_name "$name"
  shift
  log=/dev/null
  if [ "${1:-}" = --log ]; then
    log=${2:?}
    shift 2
  fi
  [ "${1:-}" = -- ] && shift
  [ -d "$state_root/$name" ] || die "no test host '$name'"
  stop_responder "$name"
  binary=$(responder_binary)
  fifo=$state_root/$name/ready
  rm -f "$fifo"
  mkfifo "$fifo"
  ip netns exec "$name" "$binary" "$@" >"$fifo" 2>>"$log" </dev/null &
  pid=$!
  echo "$pid" >"$state_root/$name/responder.pid"
  # The responder prints "ready" once its socket is open.
  if ! read -r -t 10 line <"$fifo" || [ "$line" != ready ]; then
    stop_responder "$name"
    die "the responder did not start (arguments: $*)"
  fi
  rm -f "$fifo"
  ;;
stop-responder)
  name=${1:?$(usage)}
  check_name "$name"
  stop_responder "$name"
  ;;
exec)
  need_root
  name=${1:?$(usage)}
  check_name "$name"
  shift
  [ $# -gt 0 ] || usage
  exec ip netns exec "$name" "$@"
  ;;
destroy)
  need_root
  name=${1:?$(usage)}
  check_name "$name"
  destroy "$name"
  ;;
gc)
  need_root
  for dir in "$state_root"/*/; do
    [ -d "$dir" ] || continue
    name=$(basename "$dir")
    owner=$(cat "$dir/owner" 2>/dev/null || echo 0)
    kill -0 "$owner" 2>/dev/null || destroy "$name"
  done
  ;;
*)
  usage
  ;;
esac
