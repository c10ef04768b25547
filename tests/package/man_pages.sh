#!/usr/bin/env bash
# The built manual pages: free of formatter warnings, with a NAME line that whatis can index, and
# naming every switch and verb that the programs' own --help lists.
set -euo pipefail
bin=${ELANT_BINARY_DIR:?run through ctest}
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in man lexgrog; do command -v "$tool" >/dev/null || skip "$tool (man-db) is not installed"; done

# check PAGE: free of warnings and indexable; prints the page as a reader sees it.
check() {
  local page=$1 warnings
  [ -f "$page" ] || fail "$page was not built"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
  lexgrog "$page" >&2 || fail "lexgrog finds no NAME line in $page"
  LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null
}

# Every switch of elant --help, with its value's name (-p:NAME, --version).
page=$(check "$bin/docs/man/elant.1")
for word in $("$bin/src/app/elant" --help | grep -oE '^ +(-[a-z]:[A-Z]+|--[a-z]+)'); do
  grep -qF -- "$word" <<<"$page" || fail "elant.1 does not describe $word"
done

# Every option of elant-monitor --help, and the systemd unit that runs it.
page=$(check "$bin/docs/man/elant-monitor.1")
for word in $("$bin/src/service/elant-monitor" --help | grep -oE '^ +(-[a-z]:[A-Z]+|--[a-z]+)'); do
  grep -qF -- "$word" <<<"$page" || fail "elant-monitor.1 does not describe $word"
done
grep -qF elant-monitor.service <<<"$page" || fail "elant-monitor.1 does not name its systemd unit"

# Every verb of elant-reg --help as an entry of its own, and every switch as a word.
page=$(check "$bin/docs/man/elant-reg.1")
usage=$("$bin/tools/elant-reg" --help | grep -E '^  elant-reg [a-z]+ ')
for verb in $(sed -E 's/^  elant-reg ([a-z]+) .*/\1/' <<<"$usage"); do
  grep -qE "^ +$verb " <<<"$page" || fail "elant-reg.1 has no entry for the verb $verb"
done
for word in $(grep -oE '/[a-z]+' <<<"$usage" | sort -u); do
  grep -qE "(^|[^[:alnum:]/])$word([^[:alnum:]]|\$)" <<<"$page" || fail "elant-reg.1 does not describe $word"
done
# Every verb of elant-history --help as an entry of its own, and every switch as a word.
page=$(check "$bin/docs/man/elant-history.1")
usage=$("$bin/tools/elant-history" --help | grep -E '^  elant-history [a-z]+')
for verb in $(sed -E 's/^  elant-history ([a-z]+).*/\1/' <<<"$usage"); do
  grep -qE "^ +$verb( |\$)" <<<"$page" || fail "elant-history.1 has no entry for the verb $verb"
done
for word in $(grep -oE -- '(^| )-(-[a-z-]+|[a-z])' <<<"$usage" | tr -d ' ' | sort -u); do
  grep -qF -- "$word" <<<"$page" || fail "elant-history.1 does not describe $word"
done
echo "PASSED"
