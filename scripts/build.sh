#!/usr/bin/env bash
# Builds the web app (when present) and the native programs into build/
# (or the folder given as $1, with extra CMake arguments after it).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
dir=${1:-build}
shift || true
jobs=$(nproc)
if [ -f web/package.json ] && [ "${QUORVEL_SKIP_WEB:-0}" != 1 ]; then
  (cd web && npm run --silent build)
fi
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
