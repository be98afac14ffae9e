#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine: the Debian packages of
# scripts/packages.txt and the npm packages of the committed lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

mapfile -t wanted < <(grep -v '^\s*#' scripts/packages.txt | sed '/^\s*$/d')
missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_if_needed apt-get update -q
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The interface build needs Node.js 20.19 or newer.
if ! command -v node > /dev/null; then
  echo "Node.js 20.19 or newer is needed (Debian 12's own nodejs is too old)." >&2
  exit 1
fi
node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)' || {
  echo "Node.js 20.19 or newer is needed; found $(node --version)." >&2
  exit 1
}

# npm ci only when the installed tree does not match the lock file.
stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || ! cmp -s <(sed -n '/"packages"/,$p' package-lock.json | sha1sum) node_modules/.lock-stamp 2> /dev/null; then
  npm ci --no-audit --no-fund
  sed -n '/"packages"/,$p' package-lock.json | sha1sum > node_modules/.lock-stamp
fi
