#!/usr/bin/env bash
# Installs the interface's npm packages exactly as locked, unless node_modules already holds
# an install of the current package-lock.json (same stamp as install-deps.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/node-path.sh

lock_digest() { sed -n '/"packages"/,$p' package-lock.json | sha1sum; }
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s <(lock_digest) node_modules/.lock-stamp 2> /dev/null; then
  npm ci --no-audit --no-fund
  lock_digest > node_modules/.lock-stamp
fi
