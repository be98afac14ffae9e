#!/usr/bin/env bash
# Builds the interface (dist/quillmark/browser), then the host (build/), which
# embeds it.
#   scripts/build.sh [--app]
# --app: the application alone (build/quillmark), without the tests, the benchmarks and
# the loopback host, and without the test tools they need.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=ON
targets=()
case "${1:-}" in
  --app)
    tests=OFF
    targets=(quillmark)
    ;;
  "") ;;
  *)
    echo "usage: scripts/build.sh [--app]" >&2
    exit 2
    ;;
esac
bash scripts/ui-build.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMARK_TESTS=$tests > /dev/null
ninja -C build "${targets[@]}"
