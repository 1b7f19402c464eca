#!/usr/bin/env bash
# Fails, naming the files, when a C++ file differs from what clang-format
# makes of it. Fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find control cli simulator manager tests bench fuzz examples \
        \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null)
fi
clang-format --dry-run --Werror "${files[@]}"
echo "format-check: ${#files[@]} files as .clang-format wants them"
