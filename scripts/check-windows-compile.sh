#!/bin/sh
# Cross-compiles the Windows side of the platform layer with mingw-w64 (the machine id's
# registry adapter and the portable code that drives it, and the text toolkit with its
# case mapping, linked into a probe executable;
# the secret protection and file write adapters), so that the Windows code cannot rot on
# a Linux-only build. Exits non-zero on any failure.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++}

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "check-windows-compile: $cxx not found (Debian package mingw-w64)" >&2
  exit 1
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

sources="
shell/platform/windows/registry.cpp
shell/platform/windows/machine_guid.cpp
shell/platform/windows/machine_id.cpp
shell/platform/windows/registry_error.cpp
shell/platform/windows/text_case.cpp
shell/src/text.cpp
src/device_id/device_id.cpp
tests/device_id/windows_probe.cpp
"

flags="-std=c++20 -O1 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I$root/shell/include -I$root/shell -I$root/src"

objects=""
for source in $sources; do
  object="$out/$(echo "$source" | tr / _).o"
  echo "check-windows-compile: $source"
  # shellcheck disable=SC2086
  "$cxx" $flags -c "$root/$source" -o "$object"
  objects="$objects $object"
done

# shellcheck disable=SC2086
"$cxx" -static -o "$out/device_id_probe.exe" $objects -ladvapi32

# The other Windows adapters of the platform layer, compiled (not linked) so that they
# keep building too.
for source in shell/platform/windows/secret_protection.cpp shell/platform/windows/file_write.cpp; do
  echo "check-windows-compile: $source"
  # shellcheck disable=SC2086
  "$cxx" $flags -c "$root/$source" -o "$out/$(echo "$source" | tr / _).o"
done
echo "check-windows-compile: ok"
