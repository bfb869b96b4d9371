#!/usr/bin/env bash
# Runs a libFuzzer target of the host from its seeds and prints what it tried.
#   scripts/fuzz.sh host-wire [--seconds N] [--corpus DIR] [--jobs N]
# The target is $VELMORA_FUZZ_DIR/velmora-fuzz-<name> (build/ by default; `cmake --build build`
# builds it when clang is installed). New inputs go to the corpus directory (build/fuzz-corpus/<name>
# by default), never to the seeds; a crash leaves its input in build/fuzz-crashes/<name>/.
# Long run: scripts/fuzz.sh host-wire --seconds 3600
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
name="${1:?usage: scripts/fuzz.sh <target> [--seconds N] [--corpus DIR] [--jobs N]}"
shift
seconds=60
corpus=""
jobs=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --corpus) corpus="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
dir="${VELMORA_FUZZ_DIR:-$root/build}"
bin="$dir/velmora-fuzz-$name"
[[ -x "$bin" ]] || { echo "fuzz.sh: $bin is not built (needs clang and libclang-rt)" >&2; exit 2; }
corpus="${corpus:-$dir/fuzz-corpus/$name}"
mkdir -p "$corpus"
# libFuzzer writes its logs (fuzz-N.log with --jobs) into its working directory: a scratch one.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
crashes_dir="$dir/fuzz-crashes/$name"
mkdir -p "$crashes_dir"
parallel=()
[[ "$jobs" -gt 1 ]] && parallel=(-jobs="$jobs" -workers="$jobs")
status=0
(cd "$work" && "$bin" -seed=1 -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes_dir/" -print_final_stats=1 "${parallel[@]}" "$corpus" "$root/tests/fuzz/seeds" \
  >"$work/out.log" 2>&1) || status=$?
runs="$(cat "$work"/*.log | grep -o 'stat::number_of_executed_units: *[0-9]*' | awk '{s += $2} END {print s + 0}')"
crashes="$(ls "$crashes_dir" | wc -l)"
echo "fuzz $name: ${seconds}s, inputs tried: $runs, crashes: $crashes (in $crashes_dir), corpus: $(ls "$corpus" | wc -l) files"
if [[ $status -ne 0 ]]; then
  tail -n 40 "$work"/*.log >&2
  exit "$status"
fi
