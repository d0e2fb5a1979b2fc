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
