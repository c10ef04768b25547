#!/usr/bin/env bash
# run_fuzzers.sh BUILD_DIR [SECONDS]: runs every libFuzzer target built in BUILD_DIR/fuzz (the fuzz
# preset: cmake --preset fuzz && cmake --build --preset fuzz) for SECONDS each (default 20), one
# after the other, each on a copy of its seed corpus fuzz/corpus/<target>/ (or on an empty one
# when it has none), so a run never grows the repository's corpus. Exits non-zero, naming the
# target and showing the end of its output, when a target finds a crash, a leak, undefined
# behaviour or a hang, or does not start. Inputs that fail are kept in BUILD_DIR/fuzz-artifacts/;
# run the target on one to reproduce it: BUILD_DIR/fuzz/<target> BUILD_DIR/fuzz-artifacts/<file>.
set -euo pipefail

usage() {
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
}

if [ $# -lt 1 ] || [ $# -gt 2 ]; then usage; fi
build_dir=$(cd "$1" 2>/dev/null && pwd) || { echo "error: no such build folder: $1" >&2; exit 2; }
seconds=${2:-20}
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "error: SECONDS must be a whole number above 0, not '$seconds'" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
corpus_root=$repo/fuzz/corpus

# Undefined behaviour ends a run like a crash does (the fuzz preset lets UBSan recover otherwise);
# settings that the caller exported win.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets=()
if [ -d "$build_dir/fuzz" ]; then
  while IFS= read -r t; do targets+=("$t"); done < <(find "$build_dir/fuzz" -maxdepth 1 -type f -executable | sort)
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "error: no fuzz targets in $build_dir/fuzz (build the fuzz preset first: cmake --preset fuzz && cmake --build --preset fuzz)" >&2
  exit 1
fi

artifacts=$build_dir/fuzz-artifacts
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/elant-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=()
for bin in "${targets[@]}"; do
  name=$(basename "$bin")
  corpus=$work/$name/corpus
  log=$work/$name/log
  mkdir -p "$corpus"
  seeds=0
  if [ -d "$corpus_root/$name" ]; then
    cp -R "$corpus_root/$name/." "$corpus/"
    seeds=$(find "$corpus" -type f | wc -l)
  fi
  echo "-- $name: ${seconds} s from $seeds seed(s)"
  touch "$work/$name/started"
  status=0
  # The outer time limit only catches a target that does not stop by itself. The braces keep the
  # shell's own "Aborted" line out of the output; the target's words are in the log.
  {
    timeout --kill-after=10 $((seconds + 120)) \
      "$bin" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$corpus" >"$log" 2>&1
  } 2>/dev/null || status=$?
  # libFuzzer ends a run that reached its time limit with "Done N runs in S second(s)".
  done_line=$(grep -E '^Done [0-9]+ runs in' "$log" | tail -n 1 || true)
  if [ "$status" -ne 0 ] || [ -z "$done_line" ]; then
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      why="did not stop within $((seconds + 120)) s"
    elif [ "$status" -ne 0 ]; then
      why="exited with status $status"
    else
      why="ended without finishing its run"
    fi
    echo "FAILED: fuzz target $name $why; the end of its output:" >&2
    tail -n 60 "$log" | sed 's/^/  | /' >&2
    found=$(find "$artifacts" -maxdepth 1 -type f -name "$name-*" -newer "$work/$name/started" 2>/dev/null || true)
    [ -n "$found" ] && echo "  failing input(s): $found (reproduce: $bin FILE)" >&2
    failed+=("$name")
    continue
  fi
  inputs=$(find "$corpus" -type f | wc -l)
  echo "   ok: ${done_line#Done }; corpus $seeds -> $inputs input(s)"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "error: fuzz target(s) failed: ${failed[*]}" >&2
  exit 1
fi
echo "All ${#targets[@]} fuzz targets ran ${seconds} s each without a finding."
