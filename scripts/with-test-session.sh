#!/usr/bin/env bash
# Runs a command inside what the tests need and CI does not have: an X display (Xvfb)
# and, through with-secret-service.sh, a private D-Bus session with an unlocked Secret
# Service.
#   scripts/with-test-session.sh <command> [args...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

cleanup() { [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2> /dev/null || true; }
trap cleanup EXIT

# Xvfb picks a free display itself and says which (-displayfd): chosen beforehand by looking
# for free numbers, another server starting at the same moment could take the number first,
# and the tests would then run on that one until it ended.
displayfd_file=$(mktemp)
exec 9> "$displayfd_file"
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
exec 9>&-
display=
for _ in $(seq 1 100); do
  display=$(head -n 1 "$displayfd_file" 2> /dev/null || true)
  [ -n "$display" ] && [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
rm -f "$displayfd_file"
[ -n "$display" ] || { echo "with-test-session: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

sh "$here/with-secret-service.sh" "$@"
