#!/usr/bin/env bash
# Builds and runs the native benchmarks; under Xvfb when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j2 --target velmora velmora-wire-bench velmora-bare-window
if [[ -n ${DISPLAY:-} ]]; then
  exec node bench/run.mjs "$@"
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" node bench/run.mjs "$@"
