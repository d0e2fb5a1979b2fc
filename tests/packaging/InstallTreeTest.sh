#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the tree: exactly
# the files that belong there, in their places, and programs that run.
#
#   InstallTreeTest.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) version=$3
programs=(mdiplayer mdigen mdiinfo dcpcopy)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

install_to() { # DESTDIR PREFIX
  DESTDIR=$1 cmake --install "$build" --prefix "$2" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"; echo "FAIL: cmake --install --prefix $2"; exit 1; }
}

root=$work/root
install_to "$root" /usr
cd "$root"

libdir=$(dirname "$(find usr -name libdcpframework.a)")
man_built=no
changelog=changelog
if grep -q '^GZIP_EXECUTABLE:FILEPATH=/' "$build/CMakeCache.txt"; then changelog=changelog.gz; fi
if grep -q '^HELP2MAN_EXECUTABLE:FILEPATH=/' "$build/CMakeCache.txt"; then man_built=yes; fi

# What the tree must hold, nothing more.
expected=()
for p in "${programs[@]}"; do
  expected+=("usr/bin/$p" "usr/share/bash-completion/completions/$p")
  if [ $man_built = yes ]; then
    page=$(cd "$build/man" && ls "$p.1.gz" 2>/dev/null || echo "$p.1")
    expected+=("usr/share/man/man1/$page")
  fi
done
expected+=(
  "usr/lib/systemd/system/mdiplayer@.service"
  "usr/share/doc/mdiplayer/README.md"
  "usr/share/doc/mdiplayer/examples/VANTREL Ondolix.ini"
  "usr/share/doc/mdiplayer/examples/example.mdi"
  "usr/share/doc/mdiplayer/copyright"
  "usr/share/doc/mdiplayer/$changelog"
  "usr/share/doc/libdcpframework-dev/copyright"
  "usr/share/doc/mdiplayer/docs/embedding.md"
  "usr/share/doc/mdiplayer/docs/monitoring.md"
  "usr/share/doc/mdiplayer/examples/embedding/CMakeLists.txt"
  "usr/share/doc/mdiplayer/examples/embedding/unit_sender.cpp"
  "usr/share/doc/mdiplayer/examples/embedding/unit_receiver.cpp"
  "$libdir/libdcpframework.a"
  "$libdir/cmake/dcpframework/dcpframeworkConfig.cmake"
  "$libdir/cmake/dcpframework/dcpframeworkConfigVersion.cmake"
  "$libdir/cmake/dcpframework/dcpframeworkTargets.cmake"
)
# Every header of the framework's folders, subfolders kept; the capture
# file's belongs to the tools, the HTTP server's and the notifier's to the
# monitors, whose libraries are not installed.
while IFS= read -r header; do
  expected+=("usr/include/dcpframework/$header")
done < <(cd "$source/src" && find networking rtos host drmutil -name '*.h' ! -name CaptureFile.h ! -name HttpServer.h \
  ! -name ServiceNotifier.h)
# The per-configuration targets file is named after the build type.
actual=$(find usr -type f ! -name 'dcpframeworkTargets-*.cmake' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
  fail "installed files differ from the expected ones (< missing, > unexpected):"
  diff <(echo "$wanted") <(echo "$actual") | grep '^[<>]' || true
fi
[ -n "$(find "$libdir/cmake/dcpframework" -name 'dcpframeworkTargets-*.cmake')" ] ||
  fail "no per-configuration targets file"

# The programs run from their installed place and tell the package's version.
for p in "${programs[@]}"; do
  [ -x "usr/bin/$p" ] || fail "usr/bin/$p is not executable"
  got=$("usr/bin/$p" --version 2>&1) || fail "$p --version failed: $got"
  [ "$got" = "$p $version" ] || fail "$p --version says '$got', the package is $version"
done
if [ $man_built = yes ]; then
  for page in usr/share/man/man1/*.gz; do
    gzip -t "$page" || fail "$page is not a valid gzip file"
  done
fi

# The licence, stated once: the copyright file's text is the LICENSE file's.
doc=usr/share/doc/mdiplayer
licence_body() { sed -n '/^Permission is hereby granted/,$p' "$1" | sed '/^$/d'; }
copyright_body() { sed -n '/^License: MIT$/,$p' "$1" | sed '1,/^License: MIT$/d' | sed -n '/^ Permission/,$p' |
                   sed 's/^ //; /^\.$/d'; }
[ -f "$source/LICENSE" ] || fail "no LICENSE at the root of the sources"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$doc/copyright" ||
  fail "$doc/copyright is not in Debian's machine-readable format"
grep -q '^License: MIT$' "$doc/copyright" || fail "$doc/copyright names no MIT licence"
[ "$(licence_body "$source/LICENSE")" = "$(copyright_body "$doc/copyright")" ] ||
  fail "the licence text of $doc/copyright is not that of LICENSE"
tr '\n' ' ' <"$source/README.md" | grep -q 'under the MIT licence' || fail "the README states no licence"
cmp -s "$doc/copyright" usr/share/doc/libdcpframework-dev/copyright || fail "the two packages' copyright files differ"
# The changelog in Debian's form, its latest entry the package's version.
if [ $changelog = changelog.gz ]; then
  gzip -t "$doc/changelog.gz" || fail "$doc/changelog.gz is not a valid gzip file"
  head_line=$(gzip -dc "$doc/changelog.gz" | head -n 1)
else
  head_line=$(head -n 1 "$doc/changelog")
fi
[[ $head_line =~ ^mdiplayer\ \($version-[0-9]+\)\ [a-z]+\;\ urgency=[a-z]+$ ]] ||
  fail "the changelog begins '$head_line', not with mdiplayer ($version-N)"
if command -v dpkg-parsechangelog >/dev/null && [ $changelog = changelog.gz ]; then
  gzip -dc "$doc/changelog.gz" >"$work/changelog"
  dpkg-parsechangelog -l "$work/changelog" -S Version >/dev/null 2>"$work/parse.log" ||
    fail "dpkg-parsechangelog cannot read the changelog: $(cat "$work/parse.log")"
fi
# The example settings name the recording beside them, which the installed
# mdiinfo reads whole.
input=$(sed -n 's/^InputFileName=//p' "$doc/examples/VANTREL Ondolix.ini" | tr -d '\r')
[ "$input" = example.mdi ] || fail "the example settings name '$input'"
units=$(cd "$doc/examples" && "$root/usr/bin/mdiinfo" -s "$input" | sed -n 's/^  units: *//p')
[ "$units" = 150 ] || fail "the shipped example recording holds '$units' units, not 150"

# The unit names the program where this prefix put it.
unit=usr/lib/systemd/system/mdiplayer@.service
grep -qx 'ExecStart=/usr/bin/mdiplayer --quiet --status 60' "$unit" || fail "ExecStart of $unit: $(grep ExecStart "$unit")"
other=$work/other
install_to "$other" /opt/mdi
grep -qx 'ExecStart=/opt/mdi/bin/mdiplayer --quiet --status 60' "$other/opt/mdi/lib/systemd/system/mdiplayer@.service" ||
  fail "with --prefix /opt/mdi the unit says: $(grep ExecStart "$other/opt/mdi/lib/systemd/system/mdiplayer@.service")"

if [ $failures -ne 0 ]; then
  exit 1
fi
echo "install tree: ${#expected[@]} files as expected"
