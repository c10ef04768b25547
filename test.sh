#!/usr/bin/env bash
# Installs whatever is missing, checks the C++ formatting, builds, and runs every test: the whole
# suite in the default build, the tests that need no display and the echo engine tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer, the echo engine tests under ThreadSanitizer, and
# each libFuzzer target for a short bounded run.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

install_missing_packages "${ELANT_RUN_PACKAGES[@]}" "${ELANT_TEST_PACKAGES[@]}"

echo "== format check"
scripts/check_format.sh || die "C++ files not formatted as .clang-format asks (clang-format -i FILE)"

export QT_QPA_PLATFORM=offscreen
# Any sanitizer report fails the run.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"

jobs=$(nproc)

echo "== default build"
configure_and_build default
ctest --preset default --output-on-failure -j "$jobs" || die "tests failed (default build)"

echo "== asan build (tests without a display)"
configure_and_build asan
ctest --preset asan --output-on-failure -j "$jobs" -L "unit|engine" || die "tests failed under AddressSanitizer"

echo "== tsan build (echo engine)"
# Only the programs of the engine tests, the only ones this build runs.
configure_and_build tsan echo_engine_tests echo_startup_tests echo_tests monitor_tests path_probe_tests
ctest --preset tsan --output-on-failure -j "$jobs" -L engine || die "tests failed under ThreadSanitizer"

echo "== fuzz build (short runs)"
# Only the fuzz targets and what they link: the short runs need nothing else.
configure_and_build fuzz fuzzers
scripts/run_fuzzers.sh build/fuzz 20 || die "a fuzz target crashed or did not run"

echo "All tests passed."
