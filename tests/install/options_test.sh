#!/usr/bin/env bash
# --help and --version of the three programs, with no terminal at all (they
# must not need one), and the file names that look like them.
# Usage: options_test.sh VERSION KALOTXT KALOPCX KALOROWS
set -uo pipefail
version=$1
declare -A bin=([kalotxt]=$2 [kalopcx]=$3 [kalorows]=$4)
failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

for p in kalotxt kalopcx kalorows; do
    # setsid: no controlling terminal, so nothing may try to open one.
    setsid "${bin[$p]}" --version >out 2>err </dev/null; rc=$?
    [ $rc -eq 0 ] || fail "$p --version: exit $rc"
    [ "$(head -n1 out)" = "$p $version" ] || fail "$p --version: first line '$(head -n1 out)'"
    grep -qi 'copyright' out || fail "$p --version: no copyright line"
    [ -s err ] && fail "$p --version wrote to standard error: $(cat err)"

    setsid "${bin[$p]}" --help >out 2>err </dev/null; rc=$?
    [ $rc -eq 0 ] || fail "$p --help: exit $rc"
    head -n1 out | grep -q "^Usage: $p\b" || fail "$p --help: first line '$(head -n1 out)'"
    grep -q "man $p" out || fail "$p --help does not point at the manual"
    [ -s err ] && fail "$p --help wrote to standard error: $(cat err)"

    # Output that cannot be written is an error.
    "${bin[$p]}" --help >/dev/full 2>/dev/null && fail "$p --help >/dev/full: exit 0"
done
grep -q 'Esc' <("${bin[kalotxt]}" --help) || fail "kalotxt --help does not say how to leave"

# Only as the only argument; ./--help is a file name like any other. (kalopcx
# writes its messages with DOS line ends.)
first_line() { head -n1 out | tr -d '\r'; }
"${bin[kalopcx]}" ./--help >out 2>&1 </dev/null; rc=$?
[ $rc -eq 0 ] && [ "$(first_line)" = "Unable to load PCX file." ] || fail "kalopcx ./--help: exit $rc, '$(first_line)'"
"${bin[kalopcx]}" --help extra >out 2>&1 </dev/null; rc=$?
[ $rc -eq 0 ] && [ "$(first_line)" = "Usage: kalopcx [drive:][path]<filename.pcx>." ] || fail "kalopcx --help extra: '$(first_line)'"

[ $failed -eq 0 ] && echo "options: all checks passed"
exit $failed
