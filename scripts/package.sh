#!/usr/bin/env bash
# Makes the Debian packages from a build, and with --check installs them on
# this machine, checks what they installed and removes them again.
#
#   scripts/package.sh [--check] [BUILD_DIR]
#
# BUILD_DIR (default build/) must be configured; it is brought up to date
# first. The packages land in BUILD_DIR: mdiplayer_VERSION_ARCH.deb (the
# programs, man pages, completion, service unit) and
# libdcpframework-dev_VERSION_ARCH.deb (the framework for programs that
# embed it).
#
# --check needs root and a machine where neither package nor
# /var/lib/mdiplayer is there yet (otherwise it says so and skips): it installs both with dpkg -i, runs the
# installed programs, man -w, systemd-analyze verify and an example built
# against the installed framework, then removes and purges them, checking
# what each step leaves. A user mdiplayer that it made is deleted at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

check=no
if [ "${1:-}" = --check ]; then
  check=yes
  shift
fi
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "package.sh: $build is not a configured build (run scripts/test.sh first)" >&2
  exit 1
fi
build=$(cd "$build" && pwd)

cmake --build "$build" -j"${JOBS:-$(nproc)}" >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log"; exit 1; }
runtime=$(ls "$build"/mdiplayer_*.deb)
development=$(ls "$build"/libdcpframework-dev_*.deb)
for deb in "$runtime" "$development"; do
  echo "== $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Architecture Depends Recommends Suggests | sed 's/^/   /'
done
[ $check = yes ] || exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "package.sh: --check installs the packages and needs root" >&2
  exit 1
fi
for p in mdiplayer libdcpframework-dev; do
  state=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  if [ -n "$state" ] && [ "$state" != not-installed ]; then
    echo "SKIP: package.sh --check: $p is on this machine already ($state); left alone"
    exit 0
  fi
done
if [ -e /var/lib/mdiplayer ]; then
  echo "SKIP: package.sh --check: /var/lib/mdiplayer exists already; its data is left alone"
  exit 0
fi

# dpkg, waiting while another package manager holds its lock.
run_dpkg() {
  local try
  for try in $(seq 60); do
    if dpkg "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
    grep -q 'lock' "$work/dpkg.log" || { cat "$work/dpkg.log"; return 1; }
    sleep 2
  done
  cat "$work/dpkg.log"
  return 1
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
made_user=no
getent passwd mdiplayer >/dev/null || made_user=yes
work=$(mktemp -d)
# Leaves the machine as it was found, and the script's status as it was.
cleanup() {
  local status=$?
  set +e
  run_dpkg -P mdiplayer libdcpframework-dev
  rm -rf /var/lib/mdiplayer "$work"
  if [ $made_user = yes ]; then
    if getent passwd mdiplayer >/dev/null; then
      deluser --system --quiet mdiplayer >/dev/null 2>&1 || userdel mdiplayer
    fi
    if getent group mdiplayer >/dev/null; then
      delgroup --system --quiet mdiplayer >/dev/null 2>&1 || groupdel mdiplayer
    fi
  fi
  exit $status
}
trap cleanup EXIT

# What the packages depend on, from the archive when it is missing here.
missing=()
for dep in $(dpkg-deb -f "$runtime" Depends | tr ',' '\n' | sed -E 's/\(.*\)//; s/ //g'); do
  dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q 'install ok installed' || missing+=("$dep")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing what the package needs: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

echo "== dpkg -i"
run_dpkg -i "$runtime" "$development" || { fail "dpkg -i"; exit 1; }

[ "$(command -v mdiplayer)" = /usr/bin/mdiplayer ] || fail "mdiplayer is not /usr/bin/mdiplayer: $(command -v mdiplayer)"
version=$(dpkg-deb -f "$runtime" Version)
for p in mdiplayer mdigen mdiinfo dcpcopy; do
  got=$("/usr/bin/$p" --version) || fail "$p --version failed"
  [ "$got" = "$p ${version%-*}" ] || fail "$p --version says '$got', the package is $version"
  page=$(man -w "$p" 2>&1) || fail "man -w $p: $page"
  [ "$page" = "/usr/share/man/man1/$p.1.gz" ] || fail "man -w $p gives '$page'"
  bash -c "source /usr/share/bash-completion/completions/$p && complete -p $p" >/dev/null ||
    fail "no completion for $p"
done
echo "   mdiplayer --version: $(mdiplayer --version); man -w mdiplayer: $(man -w mdiplayer)"

# The service's user and folder.
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd mdiplayer) || fail "no user mdiplayer"
[ "${uid:-0}" -lt 1000 ] || fail "mdiplayer is not a system user (uid $uid)"
[ "$home" = /var/lib/mdiplayer ] || fail "the home of mdiplayer is $home"
case $shell in */nologin | */false) ;; *) fail "mdiplayer has the shell $shell" ;; esac
[ "$(stat -c '%U:%G %a' /var/lib/mdiplayer)" = "mdiplayer:mdiplayer 750" ] ||
  fail "/var/lib/mdiplayer is $(stat -c '%U:%G %a' /var/lib/mdiplayer)"

unit=/usr/lib/systemd/system/mdiplayer@.service
if command -v systemd-analyze >/dev/null; then
  cp "$unit" "$work/"
  if systemd-analyze verify "$work/mdiplayer@ci.service" >"$work/verify.log" 2>&1 &&
     ! grep -q mdiplayer "$work/verify.log"; then
    echo "   systemd-analyze verify: the installed unit passes (program and man page found)"
  else
    cat "$work/verify.log"; fail "systemd-analyze verify of the installed unit"
  fi
fi

echo "== the README's example feed, played as the service plays it"
# The example the package ships beside its settings, copied as the README's
# recipe copies it; the installed unit's ExecStart, run as its user in the
# feed folder, standard input from /dev/null, ended after two seconds.
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
feed=/var/lib/mdiplayer/package-check
examples=/usr/share/doc/mdiplayer/examples
for doc in /usr/share/doc/mdiplayer/copyright /usr/share/doc/mdiplayer/changelog.gz "$examples/example.mdi"; do
  [ -f "$doc" ] || fail "the package did not install $doc"
done
install -d -o mdiplayer -g mdiplayer -m 750 "$feed"
(cd "$examples" && cp example.mdi "VANTREL Ondolix.ini" "$feed/") || fail "the example feed cannot be copied"
chown mdiplayer:mdiplayer "$feed"/*
status=0
# shellcheck disable=SC2086 # the unit's options, split as systemd splits them
(cd "$feed" && timeout 60 setpriv --reuid=mdiplayer --regid=mdiplayer --init-groups \
   $exec_start --duration 2 --json summary.json </dev/null >"$work/feed.log" 2>&1) || status=$?
if [ $status -ne 0 ] ||
   ! grep -Eq ' Summary: file example\.mdi, destination 127\.0\.0\.1:9998, [1-9][0-9]* units sent, .*, ended after its duration of 2 s; [1-9][0-9]* datagrams, ' "$work/feed.log" ||
   [ "$(stat -c %U "$feed/summary.json" 2>/dev/null)" != mdiplayer ]; then
  cat "$work/feed.log"; fail "the example feed did not play as the service would (status $status)"
else
  echo "   $exec_start --duration 2: $(grep -o 'Summary: .*' "$work/feed.log")"
fi
# Broken settings: the status the unit does not restart on, and its cause.
printf '[Settings]\nInputFileName=recording.mdi\nDrmOutputAddress=127.0.0.1\nDrmOutputPort=80\n' \
  >"$feed/VANTREL Ondolix.ini"
status=0
# shellcheck disable=SC2086
(cd "$feed" && timeout 60 setpriv --reuid=mdiplayer --regid=mdiplayer --init-groups \
   $exec_start </dev/null >"$work/broken.log" 2>"$work/broken.err") || status=$?
prevent=$(sed -n 's/^RestartPreventExitStatus=//p' "$unit")
if [ $status -ne 78 ] || [[ " $prevent " != *" 78 "* ]] || ! grep -q '^mdiplayer: DrmOutputPort=80 ' "$work/broken.err" ||
   ! grep -q '^StartLimitBurst=' "$unit" || ! grep -q '^StartLimitIntervalSec=' "$unit"; then
  cat "$work/broken.log" "$work/broken.err"
  fail "broken settings ended with $status (RestartPreventExitStatus=$prevent), or the unit sets no start limit"
else
  echo "   broken settings: status $status, $(cat "$work/broken.err")"
fi
rm -rf "$feed"

echo "== an example built against the installed framework"
consumer=$work/consumer
if cmake -S /usr/share/doc/mdiplayer/examples/embedding -B "$consumer" -DCMAKE_BUILD_TYPE=Release \
     -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/consumer.log" 2>&1 &&
   cmake --build "$consumer" -j2 >>"$work/consumer.log" 2>&1; then
  found=$(sed -n 's/^dcpframework_DIR:PATH=//p' "$consumer/CMakeCache.txt")
  [[ $found == /usr/lib*/cmake/dcpframework ]] || fail "find_package took dcpframework from $found"
  examples_test=$build/tests/examples_EmbeddingExamplesTest
  if [ -x "$examples_test" ]; then
    (cd "$work" && DRM_SETTINGS_FILE=$work/none EMBEDDING_EXAMPLES_BIN=$consumer "$examples_test" \
       --gtest_filter='EmbeddingExamplesTest.SenderAndReceiverTalkOnLoopback' --gtest_brief=1) ||
      fail "the examples built against the package do not talk to each other"
  fi
else
  cat "$work/consumer.log"; fail "building the examples against the installed package"
fi

echo "== dpkg -r, then dpkg -P"
mkdir -p /var/lib/mdiplayer/feed1
echo data >/var/lib/mdiplayer/feed1/recording.mdi
run_dpkg -r mdiplayer libdcpframework-dev || fail "dpkg -r"
[ ! -e /usr/bin/mdiplayer ] || fail "dpkg -r left /usr/bin/mdiplayer"
[ ! -e /usr/include/dcpframework ] || fail "dpkg -r left /usr/include/dcpframework"
getent passwd mdiplayer >/dev/null || fail "dpkg -r removed the user"
[ -f /var/lib/mdiplayer/feed1/recording.mdi ] || fail "dpkg -r removed a feed's files"
run_dpkg -P mdiplayer libdcpframework-dev || fail "dpkg -P"
[ -f /var/lib/mdiplayer/feed1/recording.mdi ] || fail "dpkg -P removed a feed's files"
getent passwd mdiplayer >/dev/null || fail "dpkg -P removed the user"
rm -r /var/lib/mdiplayer/feed1
{ run_dpkg -i "$runtime" && run_dpkg -P mdiplayer; } || fail "installing and purging again"
[ ! -e /var/lib/mdiplayer ] || fail "dpkg -P left the empty /var/lib/mdiplayer"

if [ $failures -ne 0 ]; then
  echo "package check: $failures failed"
  exit 1
fi
echo "package check: installed, checked, removed and purged"
