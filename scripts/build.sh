#!/usr/bin/env bash
# Builds the interface (dist/quillmark/browser), then the host (build/), which
# embeds it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ui-build.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
ninja -C build
