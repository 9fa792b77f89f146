#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine, then every test: the web app's tests,
# the C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer, the
# fuzz targets for a few seconds each, and last the C++ tests of the normal
# build (CTest's summary closes the output).
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
failed=()

scripts/install-deps.sh || { echo "installing the dependencies failed"; exit 1; }
source scripts/node-env.sh
scripts/build.sh build || { echo "the build failed"; exit 1; }

if [ -f web/package.json ]; then
  (cd web && npm test --silent) || failed+=("web tests")
fi

if QUORVEL_SKIP_WEB=1 scripts/build.sh build-asan -DQUORVEL_SANITIZE=ON -DQUORVEL_BENCH=OFF; then
  # Every C++ test, and of the real-window tests those that drive the most
  # native code (the window's schemes and bridge, the keyring and backend
  # calls); the screens' own flows run once, in the normal build below.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 -LE e2e || failed+=("sanitizer tests")
  ctest --test-dir build-asan --output-on-failure --timeout 600 -R '^e2e_(window|shell|signin)$' \
    || failed+=("sanitizer window tests")
  unset ASAN_OPTIONS UBSAN_OPTIONS
else
  failed+=("sanitizer build")
fi

scripts/fuzz.sh || failed+=("fuzzing")

for f in "${failed[@]}"; do echo "FAILED: $f"; done
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
status=$?
[ ${#failed[@]} -eq 0 ] || status=1
exit $status
