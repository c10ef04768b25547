#!/usr/bin/env bash
# The built manual pages: free of formatter warnings, with a NAME line that whatis can index, and
# naming every switch and verb that the programs' own --help lists.
set -euo pipefail
bin=${ELANT_BINARY_DIR:?run through ctest}
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in man lexgrog; do command -v "$tool" >/dev/null || skip "$tool (man-db) is not installed"; done

# check PAGE PROGRAM: the page's warnings and index line, then every option word of PROGRAM --help.
check() {
  local page=$1 program=$2 warnings rendered word
  [ -f "$page" ] || fail "$page was not built"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
  lexgrog "$page" || fail "lexgrog finds no NAME line in $page"
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null)
  # Switches such as -a:SECONDS or /ve, and the verbs of the registry tool.
  for word in $("$program" --help | grep -oE '(^|[[ ])(--?[a-z]+|/[a-z]+)\b' | tr -d '[ ' | sort -u) \
              $("$program" --help | sed -nE 's/^  elant-reg ([a-z]+) .*/\1/p'); do
    grep -qF -- "$word" <<<"$rendered" || fail "$page does not mention $word from $program --help"
  done
}

check "$bin/docs/man/elant.1" "$bin/src/app/elant"
check "$bin/docs/man/elant-reg.1" "$bin/tools/elant-reg"
echo "PASSED"
