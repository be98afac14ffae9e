#!/usr/bin/env bash
# Interface tests: the unit specs (ng test, jsdom; some talk to the loopback host), then the
# end-to-end tests (headless Chromium against the loopback host). Both need a loopback host
# built with the current interface: build/quillmark-devhost, or $QUILLMARK_DEVHOST.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/node-path.sh

scripts/ui-deps.sh || exit 1
export NG_CLI_ANALYTICS=false
export QUILLMARK_DEVHOST=${QUILLMARK_DEVHOST:-$PWD/build/quillmark-devhost}
if [[ ! -x $QUILLMARK_DEVHOST ]]; then
  echo "ui-test: no loopback host at $QUILLMARK_DEVHOST (build it first)" >&2
  exit 1
fi

status=0
npx tsc -p e2e/tsconfig.json || status=1
# The sign-in specs and the end-to-end tests keep the platform token through the host, which
# protects it with the Secret Service: a private session bus and keyring (as the native secret
# tests use).
sh scripts/with-secret-service.sh npx ng test --watch=false || status=1
# The harness page that the end-to-end tests use to drive single pieces of the interface.
npx ng build harness > /dev/null || status=1
# The image viewer in the real window, loaded from that harness build (starts its own Xvfb).
python3 tests/window/viewer_window_test.py --webdriver-app build/quillmark-webdriver \
  --harness dist/harness/browser --out build/window-test || status=1
# Files dragged onto the real window from another X client (starts its own Xvfb).
python3 tests/window/drop_window_test.py --webdriver-app build/quillmark-webdriver \
  --out build/window-test || status=1
# The phone panel in the real window: its QR code read back from a screenshot.
python3 tests/window/phone_window_test.py --webdriver-app build/quillmark-webdriver \
  --harness dist/harness/browser --out build/window-test || status=1
sh scripts/with-secret-service.sh npx vitest run --config e2e/vitest.config.ts || status=1
exit $status
