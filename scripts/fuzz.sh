#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds on
# its seed corpus (tests/fuzz/corpus/<target>/). Any crash or sanitizer report
# fails.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${QUORVEL_FUZZ_SECONDS:-5}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DQUORVEL_FUZZ=ON >/dev/null || exit 1
cmake --build "$dir" -j "$(nproc)" --target quorvel_fuzzers || exit 1
status=0
shopt -s nullglob
for fuzzer in "$dir"/fuzz/*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  work=$(mktemp -d)
  seeds=tests/fuzz/corpus/$name
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
       "$work" >"$work.log" 2>&1; then
    echo "fuzz $name: no crash in ${seconds}s"
  else
    echo "fuzz $name: FAILED"; tail -40 "$work.log"; status=1
  fi
  rm -rf "$work" "$work.log"
done
exit $status
