#!/usr/bin/env bash
# Fetches and unpacks the Debian source package of a library that Debian ships no
# Windows build of, for the Windows builds, and prints the unpacked folder. The deb-src
# entries are made from the system's own Debian sources in a private apt folder, so the
# machine's apt configuration and lists stay as they were. Unpacked sources are kept in
# the cache folder and reused.
#   scripts/debian-source.sh <source package>[=<version>] [cache folder]
# A version pins the package where the newest one (a security update) is not on the mirror.
set -euo pipefail

request=${1:?usage: debian-source.sh <source package>[=<version>] [cache folder]}
package=${request%%=*}
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${2:-${QUILLMARK_DEBIAN_SOURCES:-$root/build/debian-sources}}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

existing=$(find "$cache" -mindepth 1 -maxdepth 1 -type d -name "$package-*" -print -quit)
if [ -n "$existing" ] && [ -e "$existing/.unpacked" ]; then
  echo "$existing"
  exit 0
fi

apt_dir=$(mktemp -d)
trap 'rm -rf "$apt_dir"' EXIT
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"

# Debian's own entries only (third-party repositories rarely publish sources).
for file in /etc/apt/sources.list.d/*.sources; do
  [ -e "$file" ] || continue
  grep -q 'debian\.org' "$file" || continue
  sed -e 's/^Types:.*$/Types: deb-src/' "$file" > "$apt_dir/parts/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -e "$file" ] || continue
  grep -E '^deb .*debian\.org' "$file" | sed -e 's/^deb /deb-src /' >> "$apt_dir/parts/debian-src.list" || true
done

apt=(apt-get -q -o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1")
"${apt[@]}" update > "$apt_dir/update.log" 2>&1 || {
  cat "$apt_dir/update.log" >&2
  exit 1
}
(cd "$cache" && "${apt[@]}" source "$request" > "$apt_dir/source.log" 2>&1) || {
  cat "$apt_dir/source.log" >&2
  exit 1
}
unpacked=$(find "$cache" -mindepth 1 -maxdepth 1 -type d -name "$package-*" -print -quit)
[ -n "$unpacked" ] || {
  echo "debian-source: $package was not unpacked" >&2
  exit 1
}
rm -f "$cache"/*.dsc "$cache"/*.tar.* 2> /dev/null || true
touch "$unpacked/.unpacked"
echo "$unpacked"
