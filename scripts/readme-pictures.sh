#!/usr/bin/env bash
# Takes the README's pictures again from the build: the demo (docs/images/demo.png), each example of
# the gallery (docs/images/example-<name>.png) and `velmora plot` on the sample file
# (docs/images/plot-prices.png, also the client README's clients/python/examples/velmora-plot.png).
# Each runs in a 1400x900 window under its own Xvfb, with the labels in UTC and the pointer parked
# outside the window, so the legends show the last values. Needs build/velmora (or $VELMORA_BUILD),
# xvfb-run, xdotool and ImageMagick.
#
#   scripts/readme-pictures.sh            # all of them
#   scripts/readme-pictures.sh demo plot  # some: demo, grid-2x2, live-feed, own-csv, plot
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${VELMORA_BUILD:-build}
binary=$root/$build/velmora
images=$root/docs/images
[[ -x $binary ]] || {
  echo "no $binary: build first (cmake -S . -B build && cmake --build build -j2)" >&2
  exit 1
}
for tool in xvfb-run xdotool convert; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done
export PYTHONPATH=$root/clients/python VELMORA_BIN=$binary TZ=UTC PYTHONDONTWRITEBYTECODE=1
# One pixel wider and taller than the window: the pointer waits in the corner outside it.
screen="-screen 0 1401x901x24"

# Runs "$@" under a fresh Xvfb with the pointer parked outside the window.
shown() {
  xvfb-run -a -s "$screen" bash -c 'xdotool mousemove 1400 900 && exec "$@"' shown "$@"
}

example() { # name script
  echo "example $1"
  VELMORA_EXAMPLE_SCREENSHOT=$images/example-$1.png shown python3 "clients/python/examples/$2"
}

picture() {
  case $1 in
    demo)
      echo demo
      # The demo saves the screen; cut it to the window.
      shown python3 -m velmora.demo --velmora "$binary" --quiet --screenshot "$images/demo.png"
      convert "$images/demo.png" -crop 1400x900+0+0 +repage "$images/demo.png"
      ;;
    grid-2x2) example grid-2x2 grid_2x2.py ;;
    live-feed) example live-feed live_feed.py ;;
    own-csv) example own-csv own_csv.py ;;
    plot)
      echo "velmora plot"
      shown python3 -m velmora plot clients/python/examples/data/prices.csv --volume --binary "$binary" \
        --screenshot "$images/plot-prices.png"
      cp "$images/plot-prices.png" clients/python/examples/velmora-plot.png
      ;;
    *)
      echo "unknown picture $1: demo, grid-2x2, live-feed, own-csv, plot" >&2
      exit 2
      ;;
  esac
}

names=("$@")
[[ ${#names[@]} -gt 0 ]] || names=(demo grid-2x2 live-feed own-csv plot)
for name in "${names[@]}"; do picture "$name"; done
