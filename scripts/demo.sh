#!/usr/bin/env bash
# Installs what is missing, builds Velmora and plays the demo: a synthetic market driven from Python
# (clients/python, the `velmora-demo` program). With a display the demo runs until its window is
# closed; without one it runs under Xvfb for a few seconds, saves build/demo-screenshot.png and exits.
# Arguments are passed on to velmora-demo (see `velmora-demo --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)"

# The Python client lives in a virtual environment under build/: Debian's own Python refuses
# `pip install` into the system (PEP 668), and the client needs nothing beyond the standard library.
# Its wheel (the `wheel` target, built without a package index) is installed again whenever the
# wheel is newer than the last install.
cmake --build build --target wheel
venv=build/venv
stamp=$venv/.velmora-client-installed
wheel=$(ls -t build/dist/velmora-*-py3-none-any.whl | head -n 1)
if [[ ! -f $stamp || $wheel -nt $stamp ]]; then
  echo "Installing the Python client into $venv"
  [[ -x $venv/bin/python ]] || python3 -m venv "$venv"
  "$venv/bin/python" -m pip install --quiet --disable-pip-version-check --no-index --force-reinstall "$wheel"
  touch "$stamp"
fi
demo=("$venv/bin/python" -m velmora_demo --velmora build/velmora)

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "${demo[@]}" "$@"
fi
echo "No display: running the demo under Xvfb; the screenshot goes to build/demo-screenshot.png"
exec xvfb-run -a -s "-screen 0 1920x1080x24" "${demo[@]}" --screenshot build/demo-screenshot.png "$@"
