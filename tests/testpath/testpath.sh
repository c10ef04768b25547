#!/usr/bin/env bash
# Test paths: a chain of network namespaces (a source, N routers that forward, a destination)
# joined by veth pairs, with IPv4 and IPv6 on every link. Root only. See README.md.
#
#   testpath.sh create NAME --routers N [--ping-group open|closed]
#   testpath.sh exec NAME src|rK|dst CMD [ARGS...]
#   testpath.sh addr NAME rK|dst 4|6          the address that node answers the source from
#   testpath.sh loss NAME rK PERCENT          drop PERCENT % of what rK forwards (0: none)
#   testpath.sh reroute NAME rK               traffic to dst goes round rK through a second router rKb
#   testpath.sh responder NAME [--log FILE] [-- RESPONDER-ARGS...]   elant-responder answers at dst
#   testpath.sh stop-responder NAME           the kernel answers at dst again
#   testpath.sh destroy NAME
#   testpath.sh gc                            remove paths left behind by test runs that died
set -euo pipefail

state_root=/run/elant-testpath
max_routers=32

kind=path
# shellcheck source=../testhost/namespace_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../testhost/namespace_common.sh"

# The number of routers of path NAME.
routers_of() {
  [ -f "$state_root/$1/routers" ] || die "no test path '$1'"
  cat "$state_root/$1/routers"
}

# The namespace of a node: src, r1..rN or dst.
node_namespace() {
  local name=$1 node=$2 routers
  routers=$(routers_of "$name")
  case "$node" in
  src | dst) echo "$name-$node" ;;
  r[0-9]*b)
    ip netns list | awk '{print $1}' | grep -qx "$name-$node" || die "no second router '$node' on '$name'"
    echo "$name-$node"
    ;;
  r[0-9]*)
    local k=${node#r}
    [[ "$k" =~ ^[0-9]+$ ]] && [ "$k" -ge 1 ] && [ "$k" -le "$routers" ] || die "no router '$node' on '$name'"
    echo "$name-r$k"
    ;;
  *) die "a node is src, r1..r$routers or dst, not '$node'" ;;
  esac
}

# Link L joins node L (on its side "a") and node L+1 (side "b"), nodes numbered 0 (src) to N+1
# (dst). Its addresses: 10.77.L.1 and fd00:77:L::1 on node L, .2 and ::2 on node L+1.
addr4() { echo "10.77.$1.$2"; }
# In the canonical text (RFC 5952) that programs print: fd00:77::2 for link 0.
addr6() {
  if [ "$1" -eq 0 ]; then
    echo "fd00:77::$2"
  else
    printf 'fd00:77:%x::%s\n' "$1" "$2"
  fi
}

# A new node of a path: namespace NS with lo up, where no address waits for duplicate detection,
# the link-local ones that neighbour discovery speaks from included.
add_node() {
  ip netns add "$1"
  ip -n "$1" link set lo up
  ip netns exec "$1" sysctl -q -w net.ipv6.conf.default.accept_dad=0
  ip netns exec "$1" sysctl -q -w net.ipv6.conf.all.accept_dad=0
}

# A new link carries nothing until the kernel has seen its carrier come up, which it does up to a
# second later: waits (10 s at most) until every link of the namespaces given is up, rather than
# lose a test's first packets.
wait_links_up() {
  local deadline=$((SECONDS + 10)) ns
  for ns in "$@"; do
    while ip -n "$ns" -o link show | grep -v ' lo:' | grep -qv 'state UP'; do
      [ "$SECONDS" -lt "$deadline" ] || return 1
      sleep 0.05
    done
  done
}

destroy() {
  local name=$1 ns
  stop_responder "$name"
  # Deleting a namespace deletes its veth ends, and with them their peers.
  for ns in $(ip netns list | awk '{print $1}'); do
    case "$ns" in
    "$name-src" | "$name-dst" | "$name"-r[0-9]*) ip netns del "$ns" 2>/dev/null || true ;;
    esac
  done
  rm -rf "${state_root:?}/$name"
}

# The second router rKb of path NAME: a link from node K-1 to it (10.78.K.1 on node K-1, .2 on
# rKb; fd00:78:K::1, ::2) and one from it to node K+1 (10.79.K.1 on rKb, .2 on node K+1;
# fd00:79:K::1, ::2). Node K-1 then sends what goes towards the destination through rKb, while
# everything sends what goes back towards the source the old way: only hop K's answer changes.
reroute() {
  local name=$1 k=$2 routers=$3
  local prev next ns=$name-r${k}b link
  if [ "$k" -eq 1 ]; then prev=$name-src; else prev=$name-r$((k - 1)); fi
  if [ "$k" -eq "$routers" ]; then next=$name-dst; else next=$name-r$((k + 1)); fi
  add_node "$ns"
  ip -n "$prev" link add "x${k}a" type veth peer name "x${k}b" netns "$ns"
  ip -n "$ns" link add "y${k}a" type veth peer name "y${k}b" netns "$next"
  ip -n "$prev" addr add "10.78.$k.1/24" dev "x${k}a"
  ip -n "$ns" addr add "10.78.$k.2/24" dev "x${k}b"
  ip -n "$ns" addr add "10.79.$k.1/24" dev "y${k}a"
  ip -n "$next" addr add "10.79.$k.2/24" dev "y${k}b"
  ip -n "$prev" -6 addr add "$(printf 'fd00:78:%x::1' "$k")/64" dev "x${k}a" nodad
  ip -n "$ns" -6 addr add "$(printf 'fd00:78:%x::2' "$k")/64" dev "x${k}b" nodad
  ip -n "$ns" -6 addr add "$(printf 'fd00:79:%x::1' "$k")/64" dev "y${k}a" nodad
  ip -n "$next" -6 addr add "$(printf 'fd00:79:%x::2' "$k")/64" dev "y${k}b" nodad
  ip -n "$prev" link set "x${k}a" up
  ip -n "$ns" link set "x${k}b" up
  ip -n "$ns" link set "y${k}a" up
  ip -n "$next" link set "y${k}b" up
  ip -n "$ns" route add default via "10.79.$k.2"
  ip -n "$ns" -6 route add default via "$(printf 'fd00:79:%x::2' "$k")"
  for ((link = 0; link < k; link++)); do
    ip -n "$ns" route add "$(addr4 "$link" 0)/24" via "10.78.$k.1"
    ip -n "$ns" -6 route add "$(addr6 "$link" '')/64" via "$(printf 'fd00:78:%x::1' "$k")"
  done
  ip netns exec "$ns" sysctl -q -w net.ipv4.ip_forward=1
  ip netns exec "$ns" sysctl -q -w net.ipv6.conf.all.forwarding=1
  # Node K+1 receives on the new link what it answers on the old one.
  ip netns exec "$next" sysctl -q -w net.ipv4.conf.all.rp_filter=0
  ip netns exec "$next" sysctl -q -w "net.ipv4.conf.y${k}b.rp_filter=0"
  wait_links_up "$prev" "$ns" "$next" || return 1
  ip -n "$prev" route replace default via "10.78.$k.2"
  ip -n "$prev" -6 route replace default via "$(printf 'fd00:78:%x::2' "$k")"
}

# Addresses, routes and forwarding of path NAME with N routers.
build() {
  local name=$1 routers=$2 range=$3
  local last=$((routers + 1)) node ns link
  local -a nodes=("$name-src")
  for ((node = 1; node <= routers; node++)); do nodes+=("$name-r$node"); done
  nodes+=("$name-dst")

  for ns in "${nodes[@]}"; do add_node "$ns"; done
  for ((link = 0; link < last; link++)); do
    local a=${nodes[$link]} b=${nodes[$((link + 1))]}
    # Made inside the namespaces, so that no interface name ever appears on the host.
    ip -n "$a" link add "l${link}a" type veth peer name "l${link}b" netns "$b"
    ip -n "$a" addr add "$(addr4 "$link" 1)/24" dev "l${link}a"
    ip -n "$b" addr add "$(addr4 "$link" 2)/24" dev "l${link}b"
    ip -n "$a" -6 addr add "$(addr6 "$link" 1)/64" dev "l${link}a" nodad
    ip -n "$b" -6 addr add "$(addr6 "$link" 2)/64" dev "l${link}b" nodad
    ip -n "$a" link set "l${link}a" up
    ip -n "$b" link set "l${link}b" up
  done
  # Each node sends what is not on its own links towards the destination, except the links behind
  # it, which lie towards the source.
  for ((node = 0; node <= last; node++)); do
    ns=${nodes[$node]}
    if [ "$node" -lt "$last" ]; then
      ip -n "$ns" route add default via "$(addr4 "$node" 2)"
      ip -n "$ns" -6 route add default via "$(addr6 "$node" 2)"
    else
      ip -n "$ns" route add default via "$(addr4 $((node - 1)) 1)"
      ip -n "$ns" -6 route add default via "$(addr6 $((node - 1)) 1)"
    fi
    if [ "$node" -ge 1 ] && [ "$node" -lt "$last" ]; then
      for ((link = 0; link < node - 1; link++)); do
        ip -n "$ns" route add "$(addr4 "$link" 0)/24" via "$(addr4 $((node - 1)) 1)"
        ip -n "$ns" -6 route add "$(addr6 "$link" '')/64" via "$(addr6 $((node - 1)) 1)"
      done
      ip netns exec "$ns" sysctl -q -w net.ipv4.ip_forward=1
      ip netns exec "$ns" sysctl -q -w net.ipv6.conf.all.forwarding=1
    fi
  done
  wait_links_up "${nodes[@]}" || return 1
  ip netns exec "$name-src" sysctl -q -w net.ipv4.ping_group_range="$range"
  ip netns exec "$name-dst" sysctl -q -w net.ipv4.ping_group_range="$range"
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
  routers=""
  group=open
  while [ $# -gt 0 ]; do
    case "$1" in
    --routers) routers=${2:?}; shift 2 ;;
    --ping-group) group=${2:?}; shift 2 ;;
    *) usage ;;
    esac
  done
  [[ "$routers" =~ ^[0-9]+$ ]] && [ "$routers" -ge 0 ] && [ "$routers" -le $max_routers ] \
    || die "--routers takes 0 to $max_routers"
  range=$(ping_group_range "$group")
  [ ! -e "$state_root/$name" ] || die "test path '$name' exists"
  mkdir -p "$state_root/$name"
  echo "$PPID" >"$state_root/$name/owner"
  echo "$routers" >"$state_root/$name/routers"
  if ! build "$name" "$routers" "$range"; then
    destroy "$name"
    die "could not build test path '$name'"
  fi
  ;;
exec)
  need_root
  name=${1:?$(usage)}
  check_name "$name"
  node=${2:?$(usage)}
  shift 2
  [ $# -gt 0 ] || usage
  ns=$(node_namespace "$name" "$node")
  exec ip netns exec "$ns" "$@"
  ;;
addr)
  name=${1:?$(usage)}
  check_name "$name"
  node=${2:?$(usage)}
  family=${3:?$(usage)}
  node_namespace "$name" "$node" >/dev/null
  routers=$(routers_of "$name")
  # A node answers the source from its address on the link towards the source.
  case "$node" in
  r*b)
    k=${node#r}
    k=${k%b}
    case "$family" in
    4) echo "10.78.$k.2" ;;
    6) printf 'fd00:78:%x::2\n' "$k" ;;
    *) die "the family is 4 or 6" ;;
    esac
    exit 0
    ;;
  dst) link=$routers ;;
  r*) link=$((${node#r} - 1)) ;;
  *) die "the source has no address of a hop" ;;
  esac
  case "$family" in
  4) addr4 "$link" 2 ;;
  6) addr6 "$link" 2 ;;
  *) die "the family is 4 or 6" ;;
  esac
  ;;
loss)
  need_root
  name=${1:?$(usage)}
  check_name "$name"
  node=${2:?$(usage)}
  percent=${3:?$(usage)}
  [[ "$node" == r* ]] || die "loss is set on a router"
  [[ "$percent" =~ ^[0-9]+$ ]] && [ "$percent" -le 100 ] || die "PERCENT is 0 to 100"
  command -v nft >/dev/null || die "the nft command (nftables) is missing"
  ns=$(node_namespace "$name" "$node")
  ip netns exec "$ns" nft delete table inet elant_loss 2>/dev/null || true
  # Only what travels away from the source: PERCENT is then the share of requests lost behind the
  # router, as a pinger counts it, not the share of requests and replies together.
  from_source="iifname \"l$((${node#r} - 1))b\""
  rule="$from_source numgen random mod 100 < $percent drop"
  [ "$percent" -lt 100 ] || rule="$from_source drop"
  if [ "$percent" -gt 0 ]; then
    ip netns exec "$ns" nft -f - <<EOF
table inet elant_loss {
  chain forward {
    type filter hook forward priority 0; policy accept;
    $rule
  }
}
EOF
  fi
  ;;
reroute)
  need_root
  name=${1:?$(usage)}
  check_name "$name"
  node=${2:?$(usage)}
  routers=$(routers_of "$name")
  k=${node#r}
  [[ "$node" == r* && "$k" =~ ^[0-9]+$ ]] && [ "$k" -ge 1 ] && [ "$k" -le "$routers" ] || die "reroute takes a router r1..r$routers"
  ! ip netns list | awk '{print $1}' | grep -qx "$name-r${k}b" || die "r$k is rerouted already"
  reroute "$name" "$k" "$routers" || die "could not reroute round r$k"
  ;;
responder)
  need_root
  name=${1:?$(usage)}
  check_name "$name"
  shift
  routers_of "$name" >/dev/null
  kernel_echo "$name-dst" 1
  if ! responder_command "$name" "$name-dst" "$@"; then
    kernel_echo "$name-dst" 0
    exit 1
  fi
  ;;
stop-responder)
  need_root
  name=${1:?$(usage)}
  check_name "$name"
  routers_of "$name" >/dev/null
  stop_responder "$name"
  kernel_echo "$name-dst" 0
  ;;
*)
  common_command "$cmd" "$@"
  ;;
esac
