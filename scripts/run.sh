#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine: installs what is missing, builds, and
# starts Quorvel (arguments are passed to the program).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
if [ -x build/quorvel ]; then
  exec build/quorvel "$@"
fi
echo "the window is not built; starting the headless driver (one JSON call a line)" >&2
exec build/quorvel-dispatch "$@"
