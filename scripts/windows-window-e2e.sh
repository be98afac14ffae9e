#!/usr/bin/env bash
# The end-to-end suites users, sign-in, phone intake and the records export (its zip read
# back) once more, against the real Windows window: build-windows/native/quillmark.exe under
# Wine on an Xvfb display, with the stand-in web view runtime's loader DLL beside it, and the
# page in headless Chromium routed through the window's own request handler
# (e2e/support/window-host.ts). One prefix is booted for the run; every window starts in a
# copy of it. Needs scripts/windows-build.sh first.
#   scripts/windows-window-e2e.sh [vitest filters...]   (default: the suites below)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-path.sh

exe=build-windows/native/quillmark.exe
dll=${QUILLMARK_STANDIN_DLL:-build-windows/native/standin/WebView2Loader.dll}
[ -f "$exe" ] || { echo "windows-window-e2e: $exe is missing (scripts/windows-build.sh)" >&2; exit 1; }
[ -f "$dll" ] || { echo "windows-window-e2e: $dll is missing (scripts/windows-build.sh)" >&2; exit 1; }
for tool in wine wineboot wineserver xdotool; do
  command -v "$tool" > /dev/null || { echo "windows-window-e2e: $tool not found (scripts/packages-test.txt)" >&2; exit 1; }
done

# The export suite seeds its records through the harness page.
[ -f dist/harness/browser/index.html ] || npx ng build harness > /dev/null

start_all=$SECONDS
# No Mono or Gecko installer prompts: the window needs neither.
# Nor a browser of this machine for an address the window is asked to open.
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe=d"
# Each copy of the prefix meets the test session's Xvfb display when it starts.
source scripts/windows/wine-prefix.sh
boot_wine_prefix windows-window-e2e

export QUILLMARK_WINDOW_EXE="$PWD/$exe" QUILLMARK_STANDIN_DLL="$PWD/$dll" QUILLMARK_WINE_PREFIX="$prefix"
# One window at a time: each is a Wine process tree of its own beside its Chromium, and the
# dialogs of the export are found among the display's windows.
vitest=(npx vitest run --config e2e/vitest.config.ts --maxWorkers=1)
session=(bash scripts/with-test-session.sh)
status=0
if [ $# -gt 0 ]; then
  "${session[@]}" "${vitest[@]}" "$@" || status=$?
else
  # Of the record screens only the export, its zip read back, as against the Windows
  # loopback host.
  "${session[@]}" sh -c 'status=0
    "$@" e2e/users.e2e.ts e2e/signin.e2e.ts e2e/phone-intake.e2e.ts || status=$?
    "$@" e2e/records-search.e2e.ts -t "exports what was added" || status=$?
    exit $status' sh "${vitest[@]}" || status=$?
fi
echo "windows-window-e2e: suites against the real window took $((SECONDS - start_all)) s"
exit "$status"
