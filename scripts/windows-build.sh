#!/usr/bin/env bash
# Cross-compiles the Windows build with mingw-w64 into build-windows/native and packs
# the pharmacies' zip as build-windows/quillmark-windows-x64.zip, after
# fetching and building its dependencies (scripts/windows/fetch-deps.sh, cached in
# build-windows/deps). Needs the built interface (dist/) and the Linux build's
# embedding tool, which it builds when build/ lacks it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-3}

prefix=$(bash scripts/windows/fetch-deps.sh | tail -1)

embed=$root/build/tools/embed_files
if [ ! -x "$embed" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  ninja -C build -j"$jobs" embed_files
fi

cmake -S . -B build-windows/native -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DQUILLMARK_WINDOWS_DEPS="$prefix" -DQUILLMARK_EMBED_FILES="$embed" \
  -DQUILLMARK_WINDOWS_ZIP="$root/build-windows/quillmark-windows-x64.zip" > /dev/null
ninja -C build-windows/native -j"$jobs"
