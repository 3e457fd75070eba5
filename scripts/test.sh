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
presets=(default asan fuzz)
for preset in "${presets[@]}"; do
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

# Totals from ctest's own summary line of each run ("N% tests passed, F tests
# failed out of T"); a run that printed no summary counts as a failure.
runs=$(grep -cE '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log")
total=$(grep -oE 'tests? failed out of [0-9]+' "$log" | awk '{s += $NF} END {print s + 0}')
failed=$(grep -oE '[0-9]+ tests? failed out of' "$log" | awk '{s += $1} END {print s + 0}')
# Skipped tests count in ctest's "passed" share; they are listed as "(Skipped)".
skipped=$(grep -cE ' - .* \(Skipped\)$' "$log")
passed=$((total - failed - skipped))
[ "$runs" -eq ${#presets[@]} ] || { status=1; echo "FAILED: only $runs of ${#presets[@]} test runs reported a summary"; }
[ "$failed" -eq 0 ] || status=1
echo "tests: $passed passed, $failed failed, $skipped skipped"
exit $status
