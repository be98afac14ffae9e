#!/usr/bin/env bash
# The Windows build and its tests under Wine: cross-compiles with mingw-w64
# (scripts/windows-build.sh), then the executables' headers and resources (windowed
# programs, icon, manifest) and, on an X display, the pharmacies' zip unpacked and its
# quillmark.exe run on a machine without WebView2 (Wine has none) and without the
# loader beside it: its message boxes, exit status and texts; and the frame of the
# window `main` at 96 and 144 DPI; and the real window with the stand-in of the web
# view runtime (tests/webview2_standin) in place of the real one.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
bash scripts/windows-build.sh
echo "windows-test: build took $((SECONDS - start)) s"

out=build-windows/native
start=$SECONDS
python3 tests/windows_window/executable_test.py --app "$out/quillmark.exe" --devhost "$out/quillmark-devhost.exe" \
  --icon icons/icon.ico --config config/app.json
bash scripts/with-test-session.sh sh -c '
  python3 tests/windows_window/package_test.py --zip build-windows/quillmark-windows-x64.zip \
    --exe "$1/quillmark.exe" --loader "$1/WebView2Loader.dll" --box-reader "$1/message_box_text.exe" &&
  python3 tests/windows_window/frame_test.py --frame "$1/quillmark-frame.exe"' sh "$out"
# The real window through the stand-in runtime, on a display of its own that holds the
# window at 144 DPI.
python3 tests/windows_window/standin_window_test.py \
  --exe "$out/quillmark.exe" --loader "$out/standin/WebView2Loader.dll" --interface dist/quillmark/browser
python3 tests/windows_window/standin_export_test.py --exe "$out/quillmark.exe" --loader "$out/standin/WebView2Loader.dll"
echo "windows-test: tests under Wine took $((SECONDS - start)) s"
