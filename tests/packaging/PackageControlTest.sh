#!/usr/bin/env bash
# The Debian packages cpack makes from this build, into a folder of their
# own: what the runtime package depends on and recommends, and the
# documentation Debian expects in it.
#
#   PackageControlTest.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in cpack dpkg-deb; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
runtime=$(ls "$work"/out/mdiplayer_*.deb)
development=$(ls "$work"/out/libdcpframework-dev_*.deb)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

depends=$(dpkg-deb -f "$runtime" Depends)
recommends=$(dpkg-deb -f "$runtime" Recommends)
# Loaded only when a capture is opened: never a hard dependency.
! grep -q 'libpcap' <<<"$depends" || fail "mdiplayer depends on libpcap: $depends"
grep -qw 'adduser' <<<"$depends" || fail "mdiplayer does not depend on adduser: $depends"
grep -qx 'libpcap0.8' <<<"$recommends" || fail "mdiplayer recommends '$recommends', not libpcap0.8"

dpkg-deb -c "$runtime" | awk '{print $6}' | sed 's|^\./|/|' >"$work/runtime.list"
dpkg-deb -c "$development" | awk '{print $6}' | sed 's|^\./|/|' >"$work/development.list"
for file in /usr/share/doc/mdiplayer/copyright /usr/share/doc/mdiplayer/changelog.gz \
            /usr/share/doc/mdiplayer/examples/example.mdi "/usr/share/doc/mdiplayer/examples/VANTREL"; do
  grep -q "^$file" "$work/runtime.list" || fail "mdiplayer lacks $file"
done
grep -qx /usr/share/doc/libdcpframework-dev/copyright "$work/development.list" ||
  fail "libdcpframework-dev lacks its copyright file"
# The changelog's version is the package's.
version=$(dpkg-deb -f "$runtime" Version)
dpkg-deb --fsys-tarfile "$runtime" | tar -xO ./usr/share/doc/mdiplayer/changelog.gz | gzip -dc | head -n 1 \
  >"$work/head"
grep -q "^mdiplayer ($version) " "$work/head" || fail "the changelog begins '$(cat "$work/head")', the package is $version"

[ $failures -eq 0 ] || exit 1
echo "packages: Depends: $depends; Recommends: $recommends"
