#!/usr/bin/env bash
# Builds what the live-speed benchmark needs and runs it; under Xvfb when there is no display.
#   bench/live.sh [--only ticks|bulk|startup] [--ticks N] [--rounds N] [--scenario TEXT]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j2 --target velmora velmora-bare-window
if [[ -n ${DISPLAY:-} ]]; then
  exec node bench/live.mjs "$@"
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" node bench/live.mjs "$@"
