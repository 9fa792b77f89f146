#!/bin/sh
# Runs a command inside a private D-Bus session with its own gnome-keyring,
# unlocked with a test password, so the Secret Service tests never touch the
# user's keyring. Home and XDG folders point into a fresh temporary folder.
set -eu
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-keyring.XXXXXX")
cleanup() { rm -rf "$tmp"; }
trap cleanup EXIT INT TERM
mkdir -p "$tmp/home" "$tmp/data" "$tmp/cache" "$tmp/config"
mkdir -m 700 "$tmp/run"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" \
  XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK \
  http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY || true
status=0
timeout 120 dbus-run-session -- sh -c '
  printf %s "quorvel-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
    { echo "with-keyring.sh: gnome-keyring-daemon did not start" >&2; exit 1; }
  exec "$@"' keyring "$@" || status=$?
exit $status
