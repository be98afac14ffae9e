# Sourced (never run) by every script that runs node, npm or npx: when scripts/install-deps.sh
# has installed the project's own Node.js into .tools/node (the machine's was missing or too
# old for the interface build), that one comes first on the PATH.
node_path_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node/node_modules/.bin"
if [ -x "$node_path_bin/node" ] && [[ ":$PATH:" != *":$node_path_bin:"* ]]; then
  export PATH="$node_path_bin:$PATH"
fi
unset node_path_bin
