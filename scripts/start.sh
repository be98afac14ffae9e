#!/usr/bin/env bash
# Installs what is missing for the application alone, builds it, and starts it. The
# tests' tools (Wine, mingw-w64, Chromium, clang, ...) are scripts/test.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --app
# The Node.js it chose, for the interface build.
source scripts/node-path.sh
bash scripts/build.sh --app
exec build/quillmark
