#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whether every tracked C and C++ file is formatted as the repository's .clang-format says
# (clang-format 14). Lists each file that drifts and exits 1 when any does, 0 when none does;
# changes nothing. To see a file's drift: clang-format-14 --dry-run FILE. To mend it:
# clang-format-14 -i FILE (or, for the lines of a change only, git clang-format-14).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang-format-14 >/dev/null
drifting=()
while IFS= read -r -d '' file; do
  if ! clang-format-14 --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
    drifting+=("$file")
  fi
done < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.inc')
if [ ${#drifting[@]} -ne 0 ]; then
  echo "check-format: ${#drifting[@]} file(s) differ from .clang-format:" >&2
  printf '  %s\n' "${drifting[@]}" >&2
  exit 1
fi
echo "check-format: every C/C++ file is formatted"
