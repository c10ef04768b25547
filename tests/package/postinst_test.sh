#!/usr/bin/env bash
# Each package's post-install step with a stand-in setcap: elant's gives /usr/bin/elant the
# raw-socket capability and elant-monitor's /usr/bin/elant-monitor, and where the file system
# refuses, it says why and what else works, and the install still succeeds.
set -euo pipefail
bin=${ELANT_BINARY_DIR:?run through ctest}
fail() { echo "FAILED: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"

for package in desktop:/usr/bin/elant monitor:/usr/bin/elant-monitor; do
  postinst=$bin/debian/${package%%:*}/postinst
  program=${package#*:}
  [ -x "$postinst" ] || fail "$postinst is missing or not executable"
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
    [ "$status" -eq 0 ] || fail "$program, $outcome: postinst exited $status: $(cat "$tmp/stderr")"
    [ "$(cat "$tmp/setcap.calls")" = "cap_net_raw+ep $program" ] ||
      fail "$program, $outcome: setcap called as: $(cat "$tmp/setcap.calls")"
    if [ "$outcome" = works ]; then
      [ ! -s "$tmp/stderr" ] || fail "$program: a note although setcap worked: $(cat "$tmp/stderr")"
    else
      grep -q "could not give $program the raw-socket capability" "$tmp/stderr" || fail "$program: no note: $(cat "$tmp/stderr")"
      grep -q "net.ipv4.ping_group_range" "$tmp/stderr" || fail "$program: the note names no other way: $(cat "$tmp/stderr")"
    fi
  done

  # Other maintainer-script calls (abort-upgrade and the like) leave the file alone.
  rm -f "$tmp/setcap.calls"
  PATH=$tmp/bin:$PATH "$postinst" abort-upgrade 4.0.0 || fail "$program: postinst abort-upgrade failed"
  [ ! -e "$tmp/setcap.calls" ] || fail "$program: setcap called on abort-upgrade"
done
echo "PASSED"
