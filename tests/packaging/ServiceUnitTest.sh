#!/usr/bin/env bash
# The unit template passes systemd-analyze verify without a warning, for an
# instance, with the program of this build in ExecStart; and it keeps what
# the service needs: its feed folder, its user, the probe's and real-time
# capabilities, no terminal, restarts after failures.
#
#   ServiceUnitTest.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
unit=$source_dir/packaging/systemd/mdiplayer@.service

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# What the service relies on, line by line.
for line in \
  'Type=notify' \
  'WatchdogSec=15s' \
  'ExecReload=/bin/kill -HUP $MAINPID' \
  'User=mdiplayer' \
  'WorkingDirectory=/var/lib/mdiplayer/%i' \
  'StateDirectory=mdiplayer/%i' \
  'StandardInput=null' \
  'ExecStart=/usr/bin/mdiplayer --quiet --status 60' \
  'Restart=on-failure' \
  'AmbientCapabilities=CAP_NET_RAW CAP_SYS_NICE' \
  'CapabilityBoundingSet=CAP_NET_RAW CAP_SYS_NICE' \
  'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK'; do
  grep -qxF "$line" "$unit" || fail "the unit lacks '$line'"
done
# Settings that would take away the probe's raw socket or real-time scheduling.
for key in RestrictRealtime PrivateUsers PrivateNetwork DynamicUser; do
  ! grep -q "^$key=" "$unit" || fail "the unit sets $key=, which the player cannot run with"
done

# The options of ExecStart exist and work: in a feed folder without settings
# the player gets as far as looking for them (status 1, so systemd restarts
# it), not to a usage error (status 2, which it would not), and says so in
# its summary line.
exec_args=$(sed -n 's|^ExecStart=/usr/bin/mdiplayer ||p' "$unit")
feed=$(cd "$(mktemp -d)" && pwd -P)
status=0
# shellcheck disable=SC2086 # the options are words, as systemd splits them
(cd "$feed" && timeout 20 "$build/bin/mdiplayer" $exec_args </dev/null >"$feed/out.txt" 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "mdiplayer $exec_args in a folder without settings ended with $status, not 1"
grep -q "^Missing \"$feed/VANTREL Ondolix.ini\" file\$" "$feed/out.txt" ||
  fail "mdiplayer $exec_args did not look for the settings: $(cat "$feed/out.txt")"
grep -q ' Summary: .*, ended by a failure: Missing ' "$feed/out.txt" ||
  fail "mdiplayer $exec_args printed no summary: $(cat "$feed/out.txt")"
rm -rf "$feed"

if ! command -v systemd-analyze >/dev/null; then
  [ $failures -eq 0 ] || exit 1
  echo "SKIP: systemd-analyze is not installed (the unit's lines were checked)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Can it verify at all here? A unit that is surely right.
printf '[Service]\nExecStart=/bin/true\n' >"$work/probe-unit.service"
if ! systemd-analyze verify --man=no "$work/probe-unit.service" >"$work/probe.log" 2>&1; then
  [ $failures -eq 0 ] || exit 1
  echo "SKIP: systemd-analyze verify cannot run here:"; cat "$work/probe.log"
  exit 77
fi

# The unit as shipped, but running this build's program, which exists here.
program=$(cd "$build/bin" && pwd)/mdiplayer
sed "s|^ExecStart=/usr/bin/mdiplayer |ExecStart=$program |" "$unit" >"$work/mdiplayer@.service"
# Its man page is checked by ManPageTest; the installed package checks both.
if ! systemd-analyze verify --man=no "$work/mdiplayer@feed1.service" >"$work/verify.log" 2>&1; then
  fail "systemd-analyze verify failed:"; cat "$work/verify.log"
elif grep -q 'mdiplayer' "$work/verify.log"; then
  fail "systemd-analyze verify warns:"; cat "$work/verify.log"
fi

[ $failures -eq 0 ] || exit 1
echo "service unit: verified"
if systemd-analyze security --offline=yes "$work/mdiplayer@feed1.service" >"$work/security.log" 2>&1; then
  tail -n 1 "$work/security.log"
fi
