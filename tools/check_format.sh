#!/usr/bin/env bash
# Checks that C++ sources are formatted as .clang-format says (a check, not a
# rewrite): lists each file that is not, with the diff clang-format would
# apply, and exits 1.
#   tools/check_format.sh --all      every tracked source (what CI runs)
#   tools/check_format.sh <base>     e.g. origin/main: files changed since the
#                                    merge base of <base> and HEAD, together
#                                    with uncommitted changes
# Deleted files do not count. Apply the style with `cmake --build build --target format`.
set -euo pipefail

scope="${1:?usage: $0 --all | <base commit or branch>}"
root="$(git -C "$(dirname "${BASH_SOURCE[0]}")" rev-parse --show-toplevel)"
cd "$root"

formatter="${CLANG_FORMAT:-clang-format-16}"
if ! command -v "$formatter" >/dev/null; then
  echo "check_format: $formatter not found (./ombrix.sh installs it)" >&2
  exit 2
fi

if [ "$scope" = "--all" ]; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' | sort -u)
else
  merge_base="$(git merge-base "$scope" HEAD)"
  mapfile -t files < <(git diff --name-only --diff-filter=d "$merge_base" -- '*.cpp' '*.h' | sort -u)
fi

# The dry run is the slow part: batches over all cores; each file that would
# change is named in a "code should be clang-formatted" warning.
mapfile -t unformatted < <(
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 64 -P "$(nproc)" "$formatter" --style=file --dry-run 2>&1 \
    | sed -n 's/^\(.*\):[0-9]*:[0-9]*: [a-z]*: code should be clang-formatted.*/\1/p' | sort -u)

for file in "${unformatted[@]}"; do
  echo "not formatted: $file"
  "$formatter" --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - || true
done

echo "check_format: ${#files[@]} file(s) checked, ${#unformatted[@]} not formatted"
[ "${#unformatted[@]}" -eq 0 ]
