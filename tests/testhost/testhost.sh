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

kind=host
# shellcheck source=namespace_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/namespace_common.sh"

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
  range=$(ping_group_range "$group")
  ip netns add "$name"
  mkdir -p "$state_root/$name"
  echo "$PPID" >"$state_root/$name/owner"
  ip netns exec "$name" ip link set lo up
  kernel_echo "$name" 1
  ip netns exec "$name" sysctl -q -w net.ipv4.ping_group_range="$range"
  ;;
responder)
  need_root
  name=${1:?$(usage)}
  check_name "$name"
  shift
  [ -d "$state_root/$name" ] || die "no test host '$name'"
  responder_command "$name" "$name" "$@" || exit 1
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
*)
  common_command "$cmd" "$@"
  ;;
esac
