#!/usr/bin/env bash
# Checks formatting (clang-format, Prettier, black) and lint (ESLint with typescript-eslint over the
# page's sources, flake8 over the Python files) without changing anything. Prints each offending file
# and exits non-zero when any check fails; scripts/format.sh fixes the formatting.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/style-files.sh
require_tools

mapfile -t cpp < <(cpp_files)
mapfile -t web < <(web_files)
mapfile -t py < <(python_files)

failed=()

# clang-format names each file it would change (one warning per changed spot); list each file once.
if ((${#cpp[@]})); then
  out=$(clang-format --dry-run --Werror --style=file "${cpp[@]}" 2>&1)
  if (($? != 0)); then
    grep -oE '^[^:]+:[0-9]+:[0-9]+: (error|warning)' <<<"$out" | cut -d: -f1 | sort -u | sed 's/^/  /'
    failed+=("clang-format (run scripts/format.sh)")
  fi
fi

if ((${#web[@]})) && ! "$PRETTIER" --check --log-level warn "${web[@]}"; then
  failed+=("prettier (run scripts/format.sh)")
fi

# black names each file it would change ("would reformat <file>").
if ((${#py[@]})); then
  out=$(black --check --config "$PY_CONFIG" "${py[@]}" 2>&1)
  if (($? != 0)); then
    grep -E '^(would reformat|error:)' <<<"$out" | sed 's/^/  /'
    failed+=("black (run scripts/format.sh)")
  fi
fi

if ! (cd src-frontend && node_modules/.bin/eslint --max-warnings 0 src build.mjs); then
  failed+=("eslint")
fi

if ((${#py[@]})) && ! flake8 --config "$FLAKE8_CONFIG" "${py[@]}"; then
  failed+=("flake8")
fi

if ((${#failed[@]})); then
  printf 'lint failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "lint: ${#cpp[@]} C/C++, ${#web[@]} TypeScript/JavaScript and ${#py[@]} Python files clean"
