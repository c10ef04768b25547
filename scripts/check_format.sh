#!/usr/bin/env bash
# check_format.sh: checks every C++ source and header (the tracked *.cpp and *.h files; outside a
# git work tree, those under src tests tools bench fuzz) against .clang-format with
# clang-format --dry-run --Werror. Lists the files that differ, with the command that formats
# each, and exits non-zero when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "error: clang-format is not installed (Debian: apt-get install clang-format)" >&2; exit 2; }
[ -f .clang-format ] || { echo "error: no .clang-format in $PWD" >&2; exit 2; }
# A broken .clang-format would otherwise show as every file being unformatted.
clang-format --style=file --dump-config </dev/null >/dev/null || { echo "error: clang-format cannot read .clang-format" >&2; exit 2; }

files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files that were deleted in the work tree are skipped.
  while IFS= read -r -d '' f; do [ -f "$f" ] && files+=("$f"); done < <(git ls-files -z -- '*.cpp' '*.h')
else
  while IFS= read -r -d '' f; do files+=("$f"); done \
    < <(find src tests tools bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null | sort -z)
fi
[ ${#files[@]} -gt 0 ] || { echo "error: no C++ files found to check" >&2; exit 2; }

bad=()
for f in "${files[@]}"; do
  clang-format --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done

if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format asks (${#bad[@]} of ${#files[@]} files):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "hint: clang-format -i FILE formats a file in place" >&2
  exit 1
fi
echo "All ${#files[@]} C++ files are formatted."
