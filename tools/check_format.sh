#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted as .clang-format says (clang-format -i mends it).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format: every source matches .clang-format"
