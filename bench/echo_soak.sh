#!/usr/bin/env bash
# Runs elant-echo-soak against a silent test host (root). Usage:
#   bench/echo_soak.sh [BUILD-DIR] [REQUESTS] [INTERVAL-MS]
# (defaults build/default, 432000 = six hours at 50 ms, 1 ms apart).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/default}
requests=${2:-432000}
interval=${3:-1}
testhost=$here/tests/testhost/testhost.sh
name=elant-soak-$$
trap '"$testhost" destroy "$name"' EXIT
"$testhost" create "$name"
"$testhost" exec "$name" "$build/bench/elant-echo-soak" --requests "$requests" --interval "$interval"
