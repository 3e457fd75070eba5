#!/usr/bin/env bash
# The man pages: both formatters find nothing to warn about, and the keys of
# kalotxt(1) are the keys of the README's key table.
# Usage: man_test.sh SOURCE_DIR
set -uo pipefail
src=$1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for page in "$src"/man/*.1; do
    out=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc: $out"
    [ -z "$out" ] || fail "mandoc -T lint $page: $out"
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "man --warnings $page: $out"
done

# One key a line, sorted. In the page: the tags (the line after each .TP) of
# the KEYS section, font macros and quotes dropped, split at commas. In the
# README: the first column of the table under "### Keys" (below its header
# row), backticks dropped, split at commas.
page_keys() {
    awk '/^\.SH /{keys = ($0 ~ /^\.SH KEYS/)} keys && tag {print; tag = 0} keys && /^\.TP/ {tag = 1}' "$1" |
        sed -E 's/^\.[A-Z]+ //; s/"//g; s/\\-/-/g; s/\\f[BIRP]//g' | tr ',' '\n' |
        sed -E 's/^ +//; s/ +$//' | grep -v '^$' | sort
}
readme_keys() {
    awk '/^### Keys/{keys = 1; next} /^#/{keys = 0} keys && /^\| / {print}' "$1" |
        awk -F'|' 'NR > 1 {print $2}' | tr -d '`' | tr ',' '\n' |
        sed -E 's/^ +//; s/ +$//' | grep -v '^$' | sort
}
page=$(page_keys "$src/man/kalotxt.1")
readme=$(readme_keys "$src/README.md")
[ "$(echo "$page" | wc -l)" -ge 20 ] || fail "only $(echo "$page" | wc -l) keys found in kalotxt.1: $page"
if [ "$page" != "$readme" ]; then
    fail "the keys of kalotxt.1 and of the README's table differ (< only in kalotxt.1, > only in the README):"
    diff <(echo "$page") <(echo "$readme") | grep '^[<>]'
fi

[ $failed -eq 0 ] && echo "man pages: all checks passed ($(echo "$page" | wc -l) keys)"
exit $failed
