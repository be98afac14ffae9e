#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: native tests (ctest), the
# Windows cross-compile check, the Windows platform tests and the Windows build with its
# tests under Wine, interface unit tests, browser end-to-end tests against
# the loopback host, the real window under Xvfb, end-to-end suites again against the
# Windows loopback host and the real Windows window under Wine, and the benchmarks in
# their quick form.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The Node.js it chose, for every step below (the window tests run node too).
source scripts/node-path.sh
bash scripts/build.sh

session=(bash scripts/with-test-session.sh)

echo "== native tests"
"${session[@]}" ctest --test-dir build --output-on-failure -j4

echo "== fuzz run of the upload handler (bounded)"
bash fuzz/run.sh 10

echo "== Windows cross-compile check"
bash scripts/check-windows-compile.sh

echo "== Windows platform tests under Wine"
bash scripts/windows-tests.sh

echo "== Windows build and its tests under Wine"
bash scripts/windows-app-test.sh

echo "== path conversions in the Windows build"
bash scripts/check-path-conversions.sh

echo "== interface tests"
"${session[@]}" bash scripts/ui-test.sh

echo "== end-to-end suites against the Windows host under Wine"
bash scripts/windows-e2e.sh

echo "== end-to-end suites against the real Windows window under Wine"
bash scripts/windows-window-e2e.sh

echo "== benchmarks (quick)"
bash scripts/bench.sh --quick
