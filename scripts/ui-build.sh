#!/usr/bin/env bash
# Builds the interface into dist/quillmark/browser (embedded into the native build by CMake,
# so run this before building the application or the loopback host).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/node-path.sh

scripts/ui-deps.sh
export NG_CLI_ANALYTICS=false
# This installation's deployment settings (platform address, api key, feedback form) as
# build-time constants; none are kept in the repository (see scripts/ui-deployment.mjs).
# The workspace also holds the test harness, so the project is named.
deployment=$(node scripts/ui-deployment.mjs)
mapfile -t deployment_args <<< "$deployment"
npx ng build quillmark ${deployment:+"${deployment_args[@]}"}
