#!/usr/bin/env bash
# The package's post-install step with a stand-in setcap: it gives /usr/bin/elant the raw-socket
# capability, and where the file system refuses, it says why and what else works, and the install
# still succeeds.
set -euo pipefail
bin=${ELANT_BINARY_DIR:?run through ctest}
fail() { echo "FAILED: $*" >&2; exit 1; }
postinst=$bin/debian/postinst
[ -x "$postinst" ] || fail "$postinst is missing or not executable"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"

for outcome in works refused; do
  {
    echo '#!/bin/sh'
    echo "echo \"\$*\" >>'$tmp/setcap.calls'"
    [ "$outcome" = works ] && echo 'exit 0' || echo 'echo "Failed to set capabilities on file: Operation not supported" >&2; exit 1'
  } >"$tmp/bin/setcap"
  chmod +x "$tmp/bin/setcap"
  rm -f "$tmp/setcap.calls"

  status=0
  PATH=$tmp/bin:$PATH "$postinst" configure 2>"$tmp/stderr" || status=$?
  [ "$status" -eq 0 ] || fail "$outcome: postinst exited $status: $(cat "$tmp/stderr")"
  [ "$(cat "$tmp/setcap.calls")" = "cap_net_raw+ep /usr/bin/elant" ] || fail "$outcome: setcap called as: $(cat "$tmp/setcap.calls")"
  if [ "$outcome" = works ]; then
    [ ! -s "$tmp/stderr" ] || fail "a note although setcap worked: $(cat "$tmp/stderr")"
  else
    grep -q "could not give /usr/bin/elant the raw-socket capability" "$tmp/stderr" || fail "no note: $(cat "$tmp/stderr")"
    grep -q "net.ipv4.ping_group_range" "$tmp/stderr" || fail "the note names no other way: $(cat "$tmp/stderr")"
  fi
done

# Other maintainer-script calls (abort-upgrade and the like) leave the file alone.
rm -f "$tmp/setcap.calls"
PATH=$tmp/bin:$PATH "$postinst" abort-upgrade 4.0.0 || fail "postinst abort-upgrade failed"
[ ! -e "$tmp/setcap.calls" ] || fail "setcap called on abort-upgrade"
echo "PASSED"
