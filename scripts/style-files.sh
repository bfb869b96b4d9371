# Sourced by scripts/format.sh and scripts/lint.sh: the files each formatter and linter looks at.
# Tracked files and new ones not yet added (git's ignore rules apply), in git's order, so both scripts
# see the same list on every run. Generated files and the build tree are left out.

# Prints the files matching the given git pathspecs, one per line.
style_files() {
  git ls-files --cached --others --exclude-standard -- "$@" | sort -u | while IFS= read -r f; do
    [[ -f $f ]] && printf '%s\n' "$f"
  done
}

cpp_files() { style_files '*.cpp' '*.h' '*.c' ':!:build/**'; }

# Prettier also reads .prettierignore (generated files, bridge.js); esbuild's minified output lives in
# dist/, which git ignores.
web_files() {
  style_files '*.ts' '*.mjs' '*.js' ':!:build/**' ':!:src-frontend/src/core/protocol.generated.ts' \
    ':!:native/shell/bridge.js'
}

python_files() { style_files '*.py' ':!:build/**'; }

PRETTIER=src-frontend/node_modules/.bin/prettier
ESLINT=src-frontend/node_modules/.bin/eslint
PY_CONFIG=clients/python/pyproject.toml
FLAKE8_CONFIG=clients/python/.flake8

# Fails with a clear message when a tool is missing (scripts/install-deps.sh installs them all).
require_tools() {
  local missing=()
  command -v clang-format >/dev/null || missing+=("clang-format (Debian package clang-format)")
  command -v black >/dev/null || missing+=("black (Debian package black)")
  command -v flake8 >/dev/null || missing+=("flake8 (Debian package flake8)")
  [[ -x $PRETTIER && -x $ESLINT ]] || missing+=("prettier and eslint (npm ci in src-frontend)")
  if ((${#missing[@]})); then
    printf 'missing: %s\n' "${missing[@]}" >&2
    echo "run scripts/install-deps.sh" >&2
    exit 2
  fi
}
