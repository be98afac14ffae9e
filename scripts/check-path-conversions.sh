#!/usr/bin/env bash
# Fails when the Windows build converts between narrow text and std::filesystem::path
# anywhere but in shell/src/path_text.cpp: there those conversions read and write the
# system's code page, so a name outside ASCII is mangled. Every translation unit of shell/
# and src/ is parsed as the Windows build compiles it (its compile database, so the
# platform code and the web view transport are in, the Linux-only code is not) and matched
# with scripts/path-conversions.query, which says what is caught.
#   scripts/check-path-conversions.sh [build folder]   (default: build-windows/native)
# Not caught: a path made from a range of chars (path(first, last)), text formatted with a
# path's own streaming, and the Linux-only code and tools/, whose paths are bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows/native}
query=${CLANG_QUERY:-clang-query-14}
mingw=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}

for tool in "$query" "$mingw"; do
  command -v "$tool" > /dev/null || {
    echo "check-path-conversions: $tool not found (scripts/packages-test.txt: clang-tools-14, mingw-w64)" >&2
    exit 1
  }
done
[ -f "$build/compile_commands.json" ] || {
  echo "check-path-conversions: $build/compile_commands.json is missing (scripts/windows-build.sh)" >&2
  exit 1
}

# Clang parses as mingw-w64's g++ does, with that compiler's own C++ library.
gcc_dir=$(dirname "$("$mingw" -print-libgcc-file-name)")
cxx_include=$gcc_dir/include/c++
extra=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++ "--extra-arg=-isystem$cxx_include"
  "--extra-arg=-isystem$cxx_include/x86_64-w64-mingw32" "--extra-arg=-isystem$cxx_include/backward")

mapfile -t sources < <(python3 - "$build/compile_commands.json" "$root" << 'PY'
import json, os, sys
root = sys.argv[2]
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    if relative.split(os.sep)[0] in ("shell", "src") and relative != os.path.join("shell", "src", "path_text.cpp"):
        print(path)
PY
)
[ "${#sources[@]}" -gt 0 ] || { echo "check-path-conversions: no sources of shell/ or src/ in $build" >&2; exit 1; }

start=$SECONDS
out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 1 "$query" -p "$build" -f "$root/scripts/path-conversions.query" "${extra[@]}" > "$out" 2>&1 ||
  { cat "$out" >&2; echo "check-path-conversions: clang-query failed" >&2; exit 1; }
if grep -q ' error: ' "$out"; then
  grep ' error: ' "$out" | sort -u >&2
  echo "check-path-conversions: the sources did not parse" >&2
  exit 1
fi
hits=$(sed -n 's/^\(.*:[0-9]*:[0-9]*\): note: "root" binds here$/\1/p' "$out" | sort -u)
echo "check-path-conversions: ${#sources[@]} sources in $((SECONDS - start)) s"
if [ -n "$hits" ]; then
  while IFS= read -r hit; do
    file=${hit%%:*}
    line=$(echo "$hit" | cut -d: -f2)
    echo "${hit#"$root"/}: $(sed -n "${line}p" "$file" | sed 's/^ *//')"
  done <<< "$hits"
  echo "check-path-conversions: convert through shell/path_text.h (path_from_utf8, utf8_from_path)" >&2
  exit 1
fi
echo "check-path-conversions: ok"
