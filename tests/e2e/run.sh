#!/usr/bin/env bash
# Runs one real-window test file, or one window benchmark script, against
# the quorvel executable:
#
#   tests/e2e/run.sh <quorvel> [<artifacts folder>] [<file>]
#
# <file> defaults to window.test.mjs; a *.test.mjs file runs under node's
# test runner, any other script (bench/window/*.mjs) runs as a plain node
# program. Artifacts (screenshots) go to <artifacts folder>/<file name>/
# (default build/test-artifacts).
#
# Around it: a private X server (xvfb-run), a private D-Bus session with its
# own gnome-keyring unlocked with a test password (the sign-in tests store
# tokens in it), and private runtime and keyring folders, all gone at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 <quorvel> [<artifacts folder>] [<file>]" >&2; exit 2; }
abs() { case $1 in /*) printf %s "$1" ;; *) printf %s "$PWD/$1" ;; esac; }
bin=$(abs "$1")
artifacts=$(abs "${2:-$here/../../build/test-artifacts}")
file=${3:-window.test.mjs}
if [ ! -f "$file" ] && [ -f "$here/$file" ]; then file=$here/$file; fi
[ -f "$file" ] || { echo "tests/e2e: no such file: $file" >&2; exit 2; }
file=$(abs "$file")
[ -x "$bin" ] || { echo "tests/e2e: not an executable: $bin" >&2; exit 2; }
if [ ! -d "$here/node_modules/selenium-webdriver" ]; then
  echo "tests/e2e: npm packages missing; run scripts/install-deps.sh" >&2
  exit 1
fi
name=$(basename "$file")
name=${name%.mjs}
name=${name%.test}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-e2e-run.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/run"
mkdir -p "$tmp/home" "$tmp/keyring/home" "$tmp/keyring/data" "$tmp/keyring/config"

export QUORVEL_BIN=$bin QUORVEL_ARTIFACTS=$artifacts QUORVEL_E2E_NAME=$name
# Nothing of the run (the session's accessibility bus, caches) lands in the
# real home; each app gets its own folders from the rig.
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK WAYLAND_DISPLAY DISPLAY \
  XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME || true

if [[ $file == *.test.mjs ]]; then
  runner=(node --test --test-reporter=spec --test-concurrency=1 "$file")
else
  runner=(node "$file")
fi

cd "$here"
status=0
dbus-run-session -- sh -c '
  keyring=$1; shift
  # The keyring keeps its files in its own folders, not the test apps'"'"' ones.
  printf %s "quorvel-test-password" |
    HOME=$keyring/home XDG_DATA_HOME=$keyring/data XDG_CONFIG_HOME=$keyring/config \
      gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
    { echo "tests/e2e: gnome-keyring-daemon did not start" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "$@"' \
  e2e "$tmp/keyring" "${runner[@]}" || status=$?
exit $status
