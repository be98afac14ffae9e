#!/bin/sh
# Cross-compiles the Windows side of the platform layer with mingw-w64, so that the
# Windows code cannot rot on a Linux-only build: every adapter of shell/platform/windows/
# and the portable code on top of them, and the device id linked into a probe executable
# so that every system call it makes resolves. The Windows tests (windows-tests.sh) build
# and run more of it under Wine. Exits non-zero on any failure.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "check-windows-compile: $cxx not found (Debian package mingw-w64)" >&2
  exit 1
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The shell's headers bring in nlohmann-json: it comes in through a link of its own,
# since /usr/include itself cannot be on a Windows include path.
mkdir -p "$out/header-only"
ln -s /usr/include/nlohmann "$out/header-only/nlohmann"

flags="-std=c++20 -O1 -Wall -Wextra -Werror -D_WIN32_WINNT=0x0A00 -DUNICODE -D_UNICODE -I$root/shell/include -I$root/shell -I$root/src -isystem $out/header-only"

compile() {
  echo "check-windows-compile: $1"
  # shellcheck disable=SC2086
  "$cxx" $flags -c "$root/$1" -o "$out/$(echo "$1" | tr / _).o"
}

for source in "$root"/shell/platform/windows/*.cpp; do
  compile "shell/platform/windows/$(basename "$source")"
done
for source in shell/src/sys_error.cpp shell/src/text.cpp src/device_id/device_id.cpp tests/device_id/windows_probe.cpp; do
  compile "$source"
done

probe="shell_platform_windows_registry.cpp.o shell_platform_windows_win32.cpp.o shell_platform_windows_machine_guid.cpp.o
shell_platform_windows_machine_id.cpp.o shell_platform_windows_registry_error.cpp.o shell_platform_windows_text_case.cpp.o
shell_src_sys_error.cpp.o shell_src_text.cpp.o src_device_id_device_id.cpp.o tests_device_id_windows_probe.cpp.o"
# shellcheck disable=SC2086
(cd "$out" && "$cxx" -static -o device_id_probe.exe $probe -ladvapi32 -lws2_32)
echo "check-windows-compile: ok"
