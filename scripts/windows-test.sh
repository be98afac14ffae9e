#!/usr/bin/env bash
# The Windows build and its tests under Wine: cross-compiles with mingw-w64
# (scripts/windows-build.sh), then, on an X display, the window application on a
# machine without WebView2 (Wine has none): its message box, exit status and text.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
bash scripts/windows-build.sh
echo "windows-test: build took $((SECONDS - start)) s"

out=build-windows/native
app=$out/quillmark.exe
# Without the full executable, the window application's start as far as its runtime.
[ -f "$app" ] || app=$out/quillmark-runtime-check.exe
start=$SECONDS
bash scripts/with-test-session.sh python3 tests/windows_window/missing_runtime_test.py \
  --app "$app" --box-reader "$out/message_box_text.exe"
echo "windows-test: message box test ($(basename "$app")) took $((SECONDS - start)) s"
