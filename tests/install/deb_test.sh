#!/usr/bin/env bash
# The Debian package: cpack makes kalo_<version>_<arch>.deb from the build,
# lintian finds no error and no warning beyond those kept on purpose
# (docs/development.md lists them), the desktop entry is valid, and the
# programs unpacked from the package run.
# Usage: deb_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1
version=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out") >"$out/log" 2>&1 || { cat "$out/log"; fail "cpack"; exit 1; }
deb="$out/kalo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { fail "no $(basename "$deb"): $(ls "$out")"; exit 1; }

for field in Maintainer Description Depends; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field"
done
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "Depends has no scanned libraries: $(dpkg-deb -f "$deb" Depends)"

# Kept on purpose: none at present.
kept='^$'
tags=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null | grep -E '^[EW]: ' | grep -vE "$kept")
[ -z "$tags" ] || fail "lintian: $tags"

dpkg-deb -x "$deb" "$out/root"
desktop-file-validate "$out/root/usr/share/applications/kalopcx.desktop" || fail "desktop-file-validate"
grep -q '^Exec=kalopcx %f$' "$out/root/usr/share/applications/kalopcx.desktop" || fail "Exec line"
[ -f "$out/root/usr/share/doc/kalo/copyright" ] || fail "no copyright file"
for p in kalotxt kalopcx kalorows; do
    [ "$("$out/root/usr/bin/$p" --version | head -n1)" = "$p $version" ] || fail "packaged $p --version"
done

[ $failed -eq 0 ] && echo "package: $(basename "$deb"), all checks passed"
exit $failed
