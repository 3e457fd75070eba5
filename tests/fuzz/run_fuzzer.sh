#!/usr/bin/env bash
# One short fuzz run: FUZZER over its seeds and regressions for SECONDS, new
# inputs kept in a scratch corpus that is removed afterwards. Fails when
# libFuzzer finds a crash, a leak, a timeout or a failed check; the input is
# then written to the current folder (crash-*, leak-*, timeout-*).
# Usage: run_fuzzer.sh FUZZER SOURCE_DIR TARGET SECONDS MAX_LEN [libFuzzer flags]
set -uo pipefail
fuzzer=$1 dir=$2 name=$3 seconds=$4 max_len=$5
shift 5
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
inputs=("$dir/seeds/$name")
[ -d "$dir/regressions/$name" ] && inputs+=("$dir/regressions/$name")
"$fuzzer" -artifact_prefix="$PWD/" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len="$max_len" \
  -print_final_stats=1 "$@" "$corpus" "${inputs[@]}"
