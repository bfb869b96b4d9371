#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, fastest tier first: the unit and
# native tiers (seconds) fail before the page, Python and end-to-end tiers (minutes) start.
# With arguments, they go to one ctest run over everything built (e.g. scripts/test.sh -R page.legend).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=$(nproc)
if (($#)); then
  cmake --build build -j"$jobs"
  exec ctest --test-dir build --output-on-failure -j"$jobs" "$@"
fi
# The unit tier needs only the page's sources; the native tier its own test program.
cmake --build build -j"$jobs" --target velmora_native_tests
echo "== unit and native tests"
ctest --test-dir build --output-on-failure -j"$jobs" -L '^(unit|native)$'
cmake --build build -j"$jobs"
echo "== page, Python, end-to-end and package tests"
ctest --test-dir build --output-on-failure -j"$jobs" -LE '^(unit|native)$'
