#!/usr/bin/env bash
# cmake --install into a DESTDIR under a prefix with blanks: every file where
# it belongs, and the installed programs run from there.
# Usage: destdir_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1
version=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
prefix="/opt/kalo test"

DESTDIR="$dest/root dir" cmake --install "$build" --prefix "$prefix" >"$dest/log" 2>&1 ||
    { cat "$dest/log"; fail "cmake --install"; exit 1; }
top="$dest/root dir$prefix"
for f in bin/kalotxt bin/kalopcx bin/kalorows; do
    [ -x "$top/$f" ] || fail "$f is missing or not executable"
done
for f in share/man/man1/kalotxt.1.gz share/man/man1/kalopcx.1.gz share/man/man1/kalorows.1.gz \
    share/applications/kalopcx.desktop \
    share/doc/kalo/README.md share/doc/kalo/copyright share/doc/kalo/changelog.gz \
    share/doc/kalo/docs/kalotxt.png share/doc/kalo/samples/demo.txt share/doc/kalo/samples/plasma.pcx; do
    [ -f "$top/$f" ] || fail "$f is missing"
done
# Nothing outside the prefix.
outside=$(cd "$dest/root dir" && find . -type f ! -path "./opt/kalo test/*")
[ -z "$outside" ] || fail "installed outside the prefix: $outside"

for p in kalotxt kalopcx kalorows; do
    [ "$("$top/bin/$p" --version | head -n1)" = "$p $version" ] || fail "installed $p --version"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$top/share/man/man1/$p.1.gz" 2>/dev/null | grep -q "^NAME" ||
        fail "man -l $p.1.gz shows no page"
done

# The installed viewer on the installed demo text in a terminal (script's
# pty): the first page comes, Esc leaves with status 0.
cd "$dest"
printf '\033' | TERM=xterm script -qec "stty cols 80 rows 25; '$top/bin/kalotxt' '$top/share/doc/kalo/samples/demo.txt'" /dev/null \
    >screen 2>&1
rc=$?
[ $rc -eq 0 ] || fail "installed kalotxt: exit $rc"
grep -aq 'a full-screen text viewer for files and pipes' screen || fail "installed kalotxt drew no demo page"

# The installed picture viewer, headless, writes the picture it shows.
printf '\033' | TERM=xterm KALO_DISPLAY=headless KALO_SNAPSHOT="$dest/shot.ppm" \
    script -qec "'$top/bin/kalopcx' '$top/share/doc/kalo/samples/plasma.pcx'" /dev/null >/dev/null 2>&1
rc=$?
[ $rc -eq 0 ] || fail "installed kalopcx: exit $rc"
[ "$(head -c 15 shot.ppm 2>/dev/null)" = "$(printf 'P6\n320 200\n255\n')" ] || fail "installed kalopcx wrote no 320 x 200 snapshot"

[ $failed -eq 0 ] && echo "install: all checks passed"
exit $failed
