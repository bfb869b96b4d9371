#!/usr/bin/env bash
# The long robustness runs through the real binary, under Xvfb:
#   bench/robustness.sh fuzz [--lines 1000000] [--batch 5000] [--seed 1] [--idle 60]
#   bench/robustness.sh soak [--minutes 60]   (four charts, 200 updates/s each, with overlay churn)
# Builds nothing: the binary is $VELMORA_BIN (build/velmora when unset). Figures go to bench/RESULTS.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
what="${1:?usage: bench/robustness.sh fuzz|soak [options]}"
shift
xvfb=(xvfb-run -a -s "-screen 0 1920x1080x24")
case "$what" in
  fuzz) exec nice "${xvfb[@]}" node "$root/bench/wire-fuzz.mjs" "$@" ;;
  # 890 lines/s: nine in ten are updates spread over the four charts (200 a second each), the tenth
  # changes an overlay.
  # The options given come first: of a repeated option the first counts.
  soak) exec nice "${xvfb[@]}" node "$root/bench/soak.mjs" "$@" --minutes 60 --rate 890 --sample 30 ;;
  *) echo "robustness.sh: fuzz or soak, not $what" >&2; exit 2 ;;
esac
