#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; the last line says
# whether all of them passed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh || { echo "FAILED: could not install the dependencies"; exit 1; }

status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# default: the release build; asan: the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer; fuzz: a short libFuzzer run
# of each fuzz target over its seeds (built with clang).
for preset in default asan fuzz; do
  echo "== build ($preset)"
  start=$SECONDS
  if ! scripts/build.sh "$preset"; then
    echo "FAILED: build ($preset)"
    exit 1
  fi
  echo "== test ($preset)"
  ctest --preset "$preset" 2>&1 | tee -a "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  echo "== $preset: $((SECONDS - start)) s"
done

passed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$log")
failed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(\*\*\*|Failed|Not Run|Timeout)' "$log")
[ "$failed" -eq 0 ] || status=1
echo "tests: $passed passed, $failed failed"
exit $status
