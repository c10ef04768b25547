#!/usr/bin/env bash
# The systemd user unit as systemd itself reads it: `systemd-analyze verify` accepts it without a
# single complaint (it only warns about unknown keys and values, so any output fails), its
# ExecStart runs elant-monitor, and the manual page it names is found. The unit is checked on a
# copy whose ExecStart names the built program, with the built manual pages on MANPATH, so that
# nothing needs to be installed.
set -euo pipefail
src=${ELANT_SOURCE_DIR:?run through ctest}
bin=${ELANT_BINARY_DIR:?run through ctest}
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null || skip "systemd-analyze (package systemd) is not installed"

unit=$src/data/elant-monitor.service
program=$bin/src/service/elant-monitor
[ -x "$program" ] || fail "elant-monitor not built at $program"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ "$exec_start" = /usr/bin/elant-monitor ] || fail "the unit starts '$exec_start', not /usr/bin/elant-monitor"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/unit" "$tmp/man/man1" "$tmp/runtime"
chmod 0700 "$tmp/runtime"
sed "s#^ExecStart=/usr/bin/elant-monitor#ExecStart=$program#" "$unit" >"$tmp/unit/elant-monitor.service"
for page in "$bin"/docs/man/*.1; do ln -s "$page" "$tmp/man/man1/"; done

# The user manager's checks need a runtime folder of their own; the test's is private to it.
status=0
out=$(MANPATH=$tmp/man XDG_RUNTIME_DIR=$tmp/runtime systemd-analyze verify --user "$tmp/unit/elant-monitor.service" 2>&1) ||
  status=$?
[ "$status" -eq 0 ] && [ -z "$out" ] || fail "systemd-analyze verify (status $status): $out"
echo "PASSED"
