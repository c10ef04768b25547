#!/usr/bin/env bash
# scripts/check_layers.sh passes this tree, and in a copy of it finds each include planted against
# the layers below, naming its file and line; an include that keeps to them passes.
set -euo pipefail
src=${ELANT_SOURCE_DIR:?run through ctest}
fail() { echo "FAILED: $*" >&2; exit 1; }
check=$src/scripts/check_layers.sh
qt=()
[ -n "${ELANT_QT_INCLUDE:-}" ] && qt=(--qt-include "$ELANT_QT_INCLUDE")

"$check" "${qt[@]}" || fail "this tree has includes against the layers"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# FILE|INCLUDE|REPORT: a new file with the one include, and what the check's report must name
# (FILE:LINE for a refused include, "-" for one it must pass).
while IFS='|' read -r file include named; do
  rm -rf "$tmp/tree"
  mkdir "$tmp/tree"
  cp -r "$src/src" "$src/tools" "$tmp/tree/"
  mkdir -p "$(dirname "$tmp/tree/$file")"
  printf '#pragma once\n\n%s\n' "$include" >"$tmp/tree/$file"
  status=0
  "$check" --root "$tmp/tree" "${qt[@]}" >/dev/null 2>"$tmp/err" || status=$?
  if [ "$named" = - ]; then
    [ "$status" -eq 0 ] || fail "$file with $include: refused: $(cat "$tmp/err")"
  else
    [ "$status" -eq 1 ] || fail "$file with $include: status $status, not 1"
    grep -qF "$named" "$tmp/err" || fail "$file with $include: the report does not name $named: $(cat "$tmp/err")"
  fi
done <<'CASES'
src/service/Planted.h|#include "app/PingForm.h"|src/service/Planted.h:3:
src/monitor/Planted.h|#include "history/HistoryStore.h"|src/monitor/Planted.h:3:
src/report/Planted.h|#include "cmdline/CommandLine.h"|src/report/Planted.h:3:
src/support/Planted.h|#include "echo/Ping.h"|src/support/Planted.h:3:
src/service/Planted.h|#include "Missing.h"|src/service/Planted.h:3:
src/monitor/Planted.h|#include <QWidget>|src/monitor/Planted.h:3:
src/service/Planted.h|#include <QImage>|src/service/Planted.h:3:
src/report/Planted.h|#include <QtWidgets/QLabel>|src/report/Planted.h:3:
src/newfolder/Planted.h|#include <QString>|src/newfolder/
src/service/Planted.h|#include "report/RunReport.h"|-
src/graph/Planted.h|#include <QImage>|-
CASES
echo "PASSED"
