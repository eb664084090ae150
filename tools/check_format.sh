#!/usr/bin/env bash
# Checks that the C++ files changed against a base are formatted as
# .clang-format says (a check, not a rewrite): lists each file that is not,
# with the diff clang-format would apply, and exits 1.
#   tools/check_format.sh <base>     e.g. tools/check_format.sh origin/main
# Files changed since the merge base of <base> and HEAD count, together with
# the working tree's uncommitted changes; deleted files do not.
set -euo pipefail

base="${1:?usage: $0 <base commit or branch>}"
root="$(git -C "$(dirname "${BASH_SOURCE[0]}")" rev-parse --show-toplevel)"
cd "$root"

formatter="${CLANG_FORMAT:-clang-format-16}"
if ! command -v "$formatter" >/dev/null; then
  echo "check_format: $formatter not found (./ombrix.sh installs it)" >&2
  exit 2
fi

merge_base="$(git merge-base "$base" HEAD)"
mapfile -t files < <(git diff --name-only --diff-filter=d "$merge_base" -- '*.cpp' '*.h' | sort -u)

unformatted=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  if ! "$formatter" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
    unformatted=$((unformatted + 1))
    echo "not formatted: $file"
    "$formatter" --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - || true
  fi
done

echo "check_format: ${#files[@]} changed file(s), $unformatted not formatted"
[ "$unformatted" -eq 0 ]
