#!/usr/bin/env bash
# Runs every benchmark; each prints its figures as ratios against a baseline run beside
# it. --quick runs smaller sizes (CI); without it the full sizes run.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
for bench in build/bench/*/bench_*; do
  [ -x "$bench" ] || continue
  echo "-- $(basename "$bench")"
  "$bench" $mode
done
echo "-- window_bridge"
python3 bench/window_bridge/window_bridge.py $mode
echo "-- startup"
node bench/startup/startup.mjs $mode
echo "-- image viewer"
node bench/image_viewer/viewer_frames.mjs $mode
echo "-- intake batch"
node bench/intake/intake_batch.mjs $mode
