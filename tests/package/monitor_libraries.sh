#!/usr/bin/env bash
# The libraries the built programs load: elant-monitor needs no Qt library beyond Core, Network
# and D-Bus (no Widgets, no Gui, nothing that wants a display), while elant does load Widgets, so
# that a reading of ldd that finds nothing cannot pass unseen.
set -euo pipefail
bin=${ELANT_BINARY_DIR:?run through ctest}
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
command -v ldd >/dev/null || skip "ldd is not installed"

# qt_libraries PROGRAM: the Qt libraries it loads, one short name a line (Core, Widgets, ...).
qt_libraries() {
  [ -x "$1" ] || fail "$1 is not built"
  ldd "$1" | sed -n 's/^[[:space:]]*libQt6\([A-Za-z]*\)\.so.*/\1/p' | sort -u
}

monitor=$(qt_libraries "$bin/src/service/elant-monitor")
grep -qx Core <<<"$monitor" || fail "ldd shows no libQt6Core for elant-monitor: $monitor"
extra=$(grep -vxE 'Core|Network|DBus' <<<"$monitor" || true)
[ -z "$extra" ] || fail "elant-monitor loads Qt libraries it must not: $(tr '\n' ' ' <<<"$extra")"

qt_libraries "$bin/src/app/elant" | grep -qx Widgets || fail "ldd shows no libQt6Widgets for elant"
echo "PASSED: elant-monitor loads Qt $(tr '\n' ' ' <<<"$monitor")"
