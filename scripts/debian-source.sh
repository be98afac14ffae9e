#!/usr/bin/env bash
# Fetches and unpacks (with Debian's patches) the Debian source package of a library
# that Debian ships no Windows build of, for the Windows builds, and prints the unpacked
# folder. The deb-src entries are made from the machine's own deb entries (both source
# formats) in a private apt folder inside the cache, so the machine's apt configuration
# and lists stay as they were. Lists and unpacked sources are kept in the cache folder
# and reused; a repeat asks no registry.
#   scripts/debian-source.sh <source package>[=<version>] [cache folder]
# A version pins the package; without one, a newest version that the mirror does not
# serve (a security update's source) falls back to the release's own.
set -euo pipefail

request=${1:?usage: debian-source.sh <source package>[=<version>] [cache folder]}
package=${request%%=*}
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${2:-${QUILLMARK_DEBIAN_SOURCES:-$root/build-windows/debian-sources}}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

say() { echo "debian-source: $*" >&2; }
die() {
  say "$*"
  exit 1
}

existing=$(find "$cache" -mindepth 1 -maxdepth 1 -type d -name "$package-*" -print -quit)
if [ -n "$existing" ] && [ -e "$existing/.unpacked" ]; then
  echo "$existing"
  exit 0
fi
command -v dpkg-source > /dev/null || die "dpkg-source not found (Debian package dpkg-dev)"

apt_dir=$cache/.apt
apt=(apt-get -q -o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=root")

if [ ! -f "$apt_dir/updated.stamp" ]; then
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    grep -q '^Types:.*\bdeb\b' "$file" || continue
    sed -e 's/^Types:.*$/Types: deb-src/' "$file" > "$apt_dir/parts/$(basename "$file")"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$file" ] || continue
    grep -E '^\s*deb\s' "$file" | sed -E 's/^\s*deb\s/deb-src /' >> "$apt_dir/parts/from-lists.list" || true
  done
  [ -n "$(ls -A "$apt_dir/parts")" ] || die "no deb entry in /etc/apt to make a deb-src entry from"
  say "reading Debian's source lists"
  timeout 600 "${apt[@]}" update > "$apt_dir/update.log" 2>&1 || {
    tail -20 "$apt_dir/update.log" >&2
    die "cannot read Debian's source lists"
  }
  touch "$apt_dir/updated.stamp"
fi

say "fetching the Debian source of $request"
work=$(mktemp -d "$cache/.work-XXXXXX")
trap 'rm -rf "$work"' EXIT
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
fetch() { (cd "$work" && timeout 600 "${apt[@]}" source "$1") >> "$work.log" 2>&1; }
if ! fetch "$request"; then
  [ "$request" = "$package" ] && fetch "$package/$release" || {
    tail -20 "$work.log" >&2
    rm -f "$work.log"
    die "cannot fetch the Debian source of $request"
  }
fi
rm -f "$work.log"
unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" -print -quit)
[ -n "$unpacked" ] || die "the Debian source of $package did not unpack"
touch "$unpacked/.unpacked"
mv "$unpacked" "$cache/"
echo "$cache/$(basename "$unpacked")"
