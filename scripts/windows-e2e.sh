#!/usr/bin/env bash
# The end-to-end suites a second time, against the Windows loopback host under Wine
# (build-windows/native/quillmark-devhost.exe, built by scripts/windows-build.sh), in
# headless Chromium on this side, on 127.0.0.1: the first start, users, settings and
# sign-in against the fake platform, the export's zip read back, phone uploads, the
# Windows host's own data (e2e/windows-host.e2e.ts) and a roaming folder below a folder
# named outside ASCII (e2e/windows-roaming-name.e2e.ts). One prefix is booted for the
# run; every host starts in a copy of it (e2e/support/devhost.ts).
#   scripts/windows-e2e.sh [vitest filters...]   (default: the suites below)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-path.sh

host=build-windows/native/quillmark-devhost.exe
[ -f "$host" ] || { echo "windows-e2e: $host is missing (scripts/windows-build.sh)" >&2; exit 1; }
for tool in wine wineboot wineserver; do
  command -v "$tool" > /dev/null || { echo "windows-e2e: $tool not found (scripts/packages-test.txt: wine, wine64)" >&2; exit 1; }
done

# The record suites seed their data through the harness page.
[ -f dist/harness/browser/index.html ] || npx ng build harness > /dev/null

# No Mono or Gecko installer prompts: the host needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
source scripts/windows/wine-prefix.sh
boot_wine_prefix windows-e2e
# The host opens no window: without a display Wine starts no desktop for it.
unset DISPLAY WAYLAND_DISPLAY

export QUILLMARK_DEVHOST_CMD="wine $PWD/$host" QUILLMARK_WINE_PREFIX="$prefix"
# What the host's device identity must equal, read from the prefix's registry.
QUILLMARK_WINE_MACHINE_GUID=$(WINEPREFIX="$prefix" wine reg query 'HKLM\SOFTWARE\Microsoft\Cryptography' /v MachineGuid |
  tr -d '\r' | awk '$1 == "MachineGuid" { print $3 }')
export QUILLMARK_WINE_MACHINE_GUID
WINEPREFIX="$prefix" wineserver -k 2> /dev/null || true

suites=(e2e/windows-host.e2e.ts e2e/windows-roaming-name.e2e.ts e2e/users.e2e.ts e2e/signin.e2e.ts e2e/phone-intake.e2e.ts)
vitest=(npx vitest run --config e2e/vitest.config.ts --maxWorkers=2)
start=$SECONDS
status=0
if [ $# -gt 0 ]; then
  "${vitest[@]}" "$@" || status=$?
else
  "${vitest[@]}" "${suites[@]}" || status=$?
  # Of the record screens only the export, its zip read back: the searches themselves are
  # the interface's and the database's, the same on both hosts.
  "${vitest[@]}" e2e/records-search.e2e.ts -t 'exports what was added' || status=$?
fi
echo "windows-e2e: suites against the Windows host took $((SECONDS - start)) s"
exit "$status"
