#!/usr/bin/env bash
# Rewrites the tree in the project's style: clang-format (C and C++), Prettier (TypeScript and
# JavaScript) and black (Python). Deterministic and idempotent: a second run changes nothing.
# scripts/lint.sh checks the same files without changing them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/style-files.sh
require_tools

mapfile -t cpp < <(cpp_files)
mapfile -t web < <(web_files)
mapfile -t py < <(python_files)

((${#cpp[@]} == 0)) || clang-format -i --style=file "${cpp[@]}"
((${#web[@]} == 0)) || "$PRETTIER" --write --log-level warn "${web[@]}"
((${#py[@]} == 0)) || black --quiet --config "$PY_CONFIG" "${py[@]}"
