#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine: the Debian packages of
# scripts/packages.txt and scripts/packages-test.txt, a Node.js that the interface build
# takes (see below), and the npm packages of the committed lock file.
#   scripts/install-deps.sh [--app]
# --app: only what building and running the application needs (scripts/packages.txt).
set -euo pipefail
cd "$(dirname "$0")/.."

lists=(scripts/packages.txt scripts/packages-test.txt)
case "${1:-}" in
  --app) lists=(scripts/packages.txt) ;;
  "") ;;
  *)
    echo "usage: scripts/install-deps.sh [--app]" >&2
    exit 2
    ;;
esac

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

mapfile -t wanted < <(cat "${lists[@]}" | grep -v '^\s*#' | sed '/^\s*$/d' | sort -u)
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

# The interface build (Angular 21) takes Node.js 20.19+, 22.12+ or 24+; Debian 12's own is 18.
# Then a pinned Node.js (and the npm of its release) comes from the npm registry into
# .tools/node, installed by Debian's npm; scripts/node-path.sh puts it first on the PATH of
# every script that runs node, npm or npx.
project_node_version=20.20.2
project_npm_version=10.8.2
project_node=.tools/node
project_node_bin=$project_node/node_modules/.bin

node_accepted() {
  [[ $1 =~ ^v([0-9]+)\.([0-9]+)\. ]] || return 1
  local major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
  ((major == 20 && minor >= 19 || major == 22 && minor >= 12 || major >= 24))
}

install_project_node() {
  local arch
  case "$(dpkg --print-architecture)" in
    amd64) arch=x64 ;;
    arm64) arch=arm64 ;;
    *)
      echo "No Node.js package of the npm registry for $(dpkg --print-architecture); install Node.js 20.19+ yourself." >&2
      exit 1
      ;;
  esac
  if ! command -v npm > /dev/null; then
    echo "Installing Debian's nodejs and npm (to fetch the project's Node.js)"
    sudo_if_needed apt-get update -q
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nodejs npm
  fi
  echo "Installing Node.js $project_node_version into $project_node"
  rm -rf "$project_node.partial"
  mkdir -p "$project_node.partial"
  npm install --prefix "$project_node.partial" --no-audit --no-fund --loglevel=error \
    "node-linux-$arch@$project_node_version" "npm@$project_npm_version"
  [ "$("$project_node.partial/node_modules/.bin/node" --version)" = "v$project_node_version" ] || {
    echo "The installed Node.js does not report v$project_node_version." >&2
    exit 1
  }
  rm -rf "$project_node"
  mv "$project_node.partial" "$project_node"
}

if [ -x "$project_node_bin/node" ] && [ "$("$project_node_bin/node" --version 2> /dev/null)" = "v$project_node_version" ]; then
  echo "Reusing the project's Node.js v$project_node_version in $project_node"
elif [ -e "$project_node" ]; then
  echo "The project's Node.js in $project_node is not v$project_node_version."
  install_project_node
elif command -v node > /dev/null && node_accepted "$(node --version)"; then
  echo "Using the machine's Node.js $(node --version) ($(command -v node))"
else
  if command -v node > /dev/null; then
    echo "The machine's Node.js $(node --version) is too old for the interface build."
  else
    echo "The machine has no Node.js."
  fi
  install_project_node
fi
# shellcheck source=scripts/node-path.sh
source scripts/node-path.sh

bash scripts/ui-deps.sh
