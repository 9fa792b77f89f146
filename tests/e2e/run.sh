#!/usr/bin/env bash
# Runs the end-to-end tests of the window: a private X server (xvfb-run),
# WebKitWebDriver started by the test itself, and the quorvel executable
# given as $1. Artefacts (the window's screenshot) go to $2.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export QUORVEL_BIN=$1
export QUORVEL_ARTIFACTS=${2:-}
if [ ! -d "$here/node_modules/selenium-webdriver" ]; then
  echo "tests/e2e: npm packages missing; run scripts/install-deps.sh" >&2
  exit 1
fi
# A private session bus (the file manager is reached through it), and no
# accessibility bus.
unset DBUS_SESSION_BUS_ADDRESS
export NO_AT_BRIDGE=1
cd "$here"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" \
  node --test --test-reporter=spec --test-concurrency=1 window.test.mjs
