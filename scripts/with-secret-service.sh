#!/bin/sh
# with-secret-service.sh <command...>
# Runs the command inside a private D-Bus session that offers the Secret Service: a
# keyring daemon whose login keyring lives in a throw-away folder, unlocked with an
# empty password. Nothing of the user's own keyring or session bus is touched.
# Needs the Debian packages dbus (dbus-run-session) and gnome-keyring.
set -eu

if [ "$#" -eq 0 ]; then
  echo "usage: with-secret-service.sh <command...>" >&2
  exit 2
fi

if [ "${QUILLMARK_SECRET_SESSION:-}" != "inside" ]; then
  for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "with-secret-service: $tool not found (Debian packages dbus and gnome-keyring)" >&2
      exit 1
    fi
  done
  QUILLMARK_SECRET_SESSION=inside
  export QUILLMARK_SECRET_SESSION
  # The bus of dbus-run-session ends with the command, and the keyring daemon with it.
  exec dbus-run-session -- "$0" "$@"
fi

keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-keyring-XXXXXX")
trap 'rm -rf "$keyring_home"' EXIT
mkdir -m 700 "$keyring_home/run"

# The daemon keeps its keyrings and control socket in the throw-away folder. A blank
# line on standard input is the empty password; with no input at all the daemon
# creates no login keyring.
echo "" | XDG_DATA_HOME="$keyring_home/data" XDG_CACHE_HOME="$keyring_home/cache" \
  XDG_RUNTIME_DIR="$keyring_home/run" gnome-keyring-daemon --unlock --components=secrets >/dev/null

# The command keeps its own environment; only the session bus is new.
set +e
"$@"
status=$?
set -e
exit "$status"
