#!/usr/bin/env bash
# Runs a command inside what the tests need and CI does not have: an X display (Xvfb)
# and, through with-secret-service.sh, a private D-Bus session with an unlocked Secret
# Service.
#   scripts/with-test-session.sh <command> [args...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

cleanup() { [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2> /dev/null || true; }
trap cleanup EXIT

# A free display number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done

sh "$here/with-secret-service.sh" "$@"
