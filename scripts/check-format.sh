#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what .clang-format makes of it,
# listing the first differences. Run from anywhere inside the repository.
set -euo pipefail
cd "$(git rev-parse --show-toplevel)"
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if ! out=$(clang-format --dry-run -Werror "${files[@]}" 2>&1); then
  printf '%s\n' "$out" | head -n 40
  echo "check-format: files differ from .clang-format; run: git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format -i"
  exit 1
fi
echo "check-format: ${#files[@]} files match .clang-format"
