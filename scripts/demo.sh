#!/usr/bin/env bash
# Installs what is missing, builds, and opens the Velmora window with a demo chart. Without a display
# it runs under Xvfb, waits for "__READY__", saves a screenshot to build/demo-screenshot.png and closes.
set -euo pipefail
cd "$(dirname "$0")/.."

# 200 daily candles of a random walk, as the controlling process would send them.
demo_commands() {
  echo '{"action":"create_candlestick_series","chartId":"chart-0","id":"demo","options":{}}'
  awk 'BEGIN {
    srand(7); t = 1704067200; c = 100; printf "{\"action\":\"set_series_data\",\"chartId\":\"chart-0\",\"id\":\"demo\",\"data\":["
    for (i = 0; i < 200; i++) {
      o = c; c = o + (rand() - 0.5) * 4; h = (o > c ? o : c) + rand() * 2; l = (o < c ? o : c) - rand() * 2
      printf "%s{\"time\":%d,\"open\":%.2f,\"high\":%.2f,\"low\":%.2f,\"close\":%.2f}", (i ? "," : ""), t + i * 86400, o, h, l, c
    }
    print "]}"
  }'
  echo '{"action":"fit_content","chartId":"chart-0"}'
}

# Runs the window, sends the demo commands once it is ready, and prints what it writes. With a
# screenshot path: saves the screen there a few seconds later and closes the window.
run_demo() {
  local screenshot=${1:-}
  coproc VELMORA { exec build/velmora; }
  local pid=$VELMORA_PID out=${VELMORA[0]} in=${VELMORA[1]} line
  while IFS= read -r -t 120 line <&"$out"; do
    echo "$line"
    [[ $line == __READY__ ]] && break
  done
  demo_commands >&"$in"
  if [[ -z $screenshot ]]; then
    cat <&"$out"  # until the window is closed
    wait "$pid"
    return
  fi
  sleep 5
  import -window root "$screenshot"
  kill -TERM "$pid"
  wait "$pid" || true
  echo "Screenshot saved to $screenshot"
}

if [[ ${1:-} == --under-xvfb ]]; then
  run_demo "$2"
  exit
fi

scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j2

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  run_demo
else
  echo "No display: running under Xvfb"
  xvfb-run -a -s "-screen 0 1920x1080x24" "$0" --under-xvfb "$PWD/build/demo-screenshot.png"
fi
