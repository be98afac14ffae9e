#!/usr/bin/env bash
# Cross-builds the Windows platform tests (tests/windows/) with mingw-w64 and runs them
# under Wine in a fresh prefix made for the run, against the prefix's real registry,
# data protection, known folders, adapters and sockets on 127.0.0.1.
#   scripts/windows-tests.sh [gtest options...]
# QUILLMARK_WINDOWS_BUILD: the build folder (default build-windows/).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLMARK_WINDOWS_BUILD:-$root/build-windows}
jobs=${QUILLMARK_JOBS:-3}

for tool in x86_64-w64-mingw32-g++-posix wine wineserver; do
  command -v "$tool" > /dev/null || {
    echo "windows-tests: $tool not found (scripts/packages-test.txt: mingw-w64, wine, wine64)" >&2
    exit 1
  }
done

started=$(date +%s)
httplib=$(bash "$root/scripts/debian-source.sh" cpp-httplib "$build/debian-sources")
# The mirror keeps the release's brotli, not its security update.
brotli=$(bash "$root/scripts/debian-source.sh" brotli=1.0.9-2 "$build/debian-sources")
# The phone page is embedded by the host's build of the embedding tool.
mkdir -p "$build/host"
if [ ! -x "$build/host/embed_files" ] || [ "$root/tools/embed_files.cpp" -nt "$build/host/embed_files" ]; then
  g++ -std=c++20 -O1 -o "$build/host/embed_files" "$root/tools/embed_files.cpp" $(pkg-config --cflags --libs libbrotlienc)
fi
cmake -S "$root/tests/windows" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DQUILLMARK_HTTPLIB_DIR="$httplib" -DQUILLMARK_BROTLI_DIR="$brotli" \
  -DQUILLMARK_EMBED_FILES="$build/host/embed_files" > /dev/null
ninja -C "$build" -j"$jobs" quillmark_windows_tests
built=$(date +%s)

prefix=$(mktemp -d)
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2> /dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer prompts: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A display only makes Wine start its desktop; the tests open no window.
unset DISPLAY WAYLAND_DISPLAY
wine wineboot --init > "$build/wineboot.log" 2>&1

# What the tests compare with, read from outside the program under test.
QUILLMARK_EXPECTED_MACHINE_GUID=$(wine reg query 'HKLM\SOFTWARE\Microsoft\Cryptography' /v MachineGuid |
  tr -d '\r' | awk '$1 == "MachineGuid" { print $3 }')
QUILLMARK_HOST_IPV4=$(ip -4 -o addr show 2> /dev/null | awk '{ sub(/\/.*/, "", $4); print $4 }' | sort -u | tr '\n' ' ')
export QUILLMARK_EXPECTED_MACHINE_GUID QUILLMARK_HOST_IPV4
if [ -z "$QUILLMARK_EXPECTED_MACHINE_GUID" ]; then
  echo "windows-tests: the prefix has no MachineGuid" >&2
  exit 1
fi

status=0
wine "$build/quillmark_windows_tests.exe" "$@" || status=$?
finished=$(date +%s)
echo "windows-tests: build $((built - started)) s, prefix and run $((finished - built)) s"
exit "$status"
