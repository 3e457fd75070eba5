#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; the last line says
# whether all of them passed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh || { echo "FAILED: could not install the dependencies"; exit 1; }

status=0
junit=$(mktemp -d)
trap 'rm -rf "$junit"' EXIT

# The counts of one run from ctest's JUnit report: "passed failed skipped".
# ctest marks a test that did not run "notrun" whether it skipped itself
# (SKIP_RETURN_CODE, SKIP_REGULAR_EXPRESSION) or could not be started; only
# the first is a skip.
junit_counts() {
  awk '
    /<testcase / {
      match($0, /status="[a-z]*"/)
      st = substr($0, RSTART + 8, RLENGTH - 9)
      if (st == "run") passed++
      else if (st == "disabled") skipped++
      else if (st == "notrun") open = 1
      else failed++
      next
    }
    open && /<skipped message="SKIP_/ { skipped++; open = 0 }
    open && /<\/testcase>/ { failed++; open = 0 }
    END { print passed + 0, failed + 0, skipped + 0 }' "$1"
}

# default: the release build; asan: the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer; fuzz: a short libFuzzer run
# of each fuzz target over its seeds (built with clang).
presets=(default asan fuzz)
passed=0 failed=0 skipped=0
for preset in "${presets[@]}"; do
  echo "== build ($preset)"
  start=$SECONDS
  if ! scripts/build.sh "$preset"; then
    echo "FAILED: build ($preset)"
    exit 1
  fi
  echo "== test ($preset)"
  report="$junit/$preset.xml"
  ctest --preset "$preset" --output-junit "$report" || status=1
  echo "== $preset: $((SECONDS - start)) s"
  # A run that reported no test at all counts as a failure.
  read -r p f s < <([ -s "$report" ] && junit_counts "$report" || echo 0 0 0)
  if [ $((p + f + s)) -eq 0 ]; then
    echo "FAILED: the $preset run reported no tests"
    status=1
  fi
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
done

[ "$failed" -eq 0 ] || status=1
echo "tests: $passed passed, $failed failed, $skipped skipped"
exit $status
