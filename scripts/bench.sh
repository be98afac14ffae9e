#!/usr/bin/env bash
# Runs every benchmark; each prints its figures as ratios against a baseline run beside
# it. --quick runs smaller sizes (CI); without it the full sizes run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-path.sh
mode=${1:-}
# Every benchmark executable the native build made, whatever its name or sub-folder.
for bench in $(find build/bench -maxdepth 2 -type f -executable -not -path '*/CMakeFiles/*' | sort); do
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
echo "-- records search"
node bench/records/records_search.mjs $mode
echo "-- window start-up with records"
python3 bench/startup/window_startup.py $mode
