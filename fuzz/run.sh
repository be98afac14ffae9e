#!/usr/bin/env bash
# Builds the fuzz target of the upload handler's multipart path with clang's libFuzzer
# (and the address and undefined-behaviour sanitizers) and runs it from the hand-made
# corpus for a bounded time.
#   fuzz/run.sh [SECONDS]     default 10 (CI); the corpus is only read, never grown
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
cxx=${FUZZ_CXX:-clang++}
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz: $cxx not found (Debian packages clang and libclang-rt-14-dev)" >&2
  exit 1
fi

out="$root/build/fuzz"
mkdir -p "$out"
sources="
fuzz/upload_multipart_fuzz.cpp
src/phone_upload/inbox.cpp
src/phone_upload/multipart_reader.cpp
src/phone_upload/random_ids.cpp
src/phone_upload/text.cpp
src/phone_upload/upload_receiver.cpp
shell/platform/linux/file_identity.cpp
shell/platform/linux/file_write.cpp
shell/platform/linux/secure_random.cpp
shell/src/file_write.cpp
shell/src/path_scope.cpp
shell/src/path_text.cpp
shell/src/sys_error.cpp
shell/platform/linux/system_error.cpp
shell/src/text.cpp
shell/platform/linux/text_case.cpp
"
flags="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -I$root/src -I$root/shell/include"
binary="$out/upload_multipart_fuzz"
newest=$(cd "$root" && ls -t $sources src/phone_upload/*.h shell/include/shell/*.h | head -1)
if [ ! -x "$binary" ] || [ "$root/$newest" -nt "$binary" ]; then
  echo "fuzz: building $binary"
  # shellcheck disable=SC2086
  (cd "$root" && "$cxx" $flags $sources -o "$binary" $(pkg-config --libs icu-uc) -lfmt)
fi

# Each input writes and removes inbox files: memory-backed folders keep the runs fast.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
# The corpus is copied so that what the run finds stays out of the tree; the target's
# inbox lives in the same scratch folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp "$root"/fuzz/corpus/multipart/* "$work/corpus/"
export TMPDIR="$work"
echo "fuzz: upload_multipart_fuzz for ${seconds}s from $(ls "$work/corpus" | wc -l) hand-made bodies"
"$binary" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$out/" "$work/corpus" 2>"$out/last-run.log" || {
  tail -60 "$out/last-run.log" >&2
  echo "fuzz: the run found a failure; the input is in $out/" >&2
  exit 1
}
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$out/last-run.log" || true
echo "fuzz: ok"
