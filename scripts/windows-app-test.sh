#!/usr/bin/env bash
# The Windows build and its tests under Wine: cross-compiles with mingw-w64
# (scripts/windows-build.sh), then, on an X display, the window application on a
# machine without WebView2 (Wine has none): its message box, exit status and text; and
# the frame of the window `main`.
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
bash scripts/with-test-session.sh sh -c '
  python3 tests/windows_window/missing_runtime_test.py --app "$1" --box-reader "$2/message_box_text.exe" &&
  python3 tests/windows_window/frame_test.py --frame "$2/quillmark-frame.exe"' sh "$app" "$out"
echo "windows-test: tests under Wine ($(basename "$app")) took $((SECONDS - start)) s"
