#!/usr/bin/env bash
# The unit template passes systemd-analyze verify without a warning, for an
# instance, with the program of this build in ExecStart; and it keeps what
# the service needs: its feed folder, its user, the probe's and real-time
# capabilities, no terminal, restarts after failures of the run but not
# after errors of the set-up, and a start limit.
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
  'RestartPreventExitStatus=2 78' \
  'AmbientCapabilities=CAP_NET_RAW CAP_SYS_NICE' \
  'CapabilityBoundingSet=CAP_NET_RAW CAP_SYS_NICE' \
  'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK'; do
  grep -qxF "$line" "$unit" || fail "the unit lacks '$line'"
done
# Settings that would take away the probe's raw socket or real-time scheduling.
for key in RestrictRealtime PrivateUsers PrivateNetwork DynamicUser; do
  ! grep -q "^$key=" "$unit" || fail "the unit sets $key=, which the player cannot run with"
done

# The options of ExecStart exist and work: in a feed folder without
# settings, or with settings that cannot work, the player gets as far as
# reading them and ends with the status of a set-up error (78, which the
# unit does not restart on), not with a usage error (2), names the cause on
# standard error and says so in its summary line.
exec_args=$(sed -n 's|^ExecStart=/usr/bin/mdiplayer ||p' "$unit")
prevent=$(sed -n 's/^RestartPreventExitStatus=//p' "$unit")
feed=$(cd "$(mktemp -d)" && pwd -P)
check_feed() { # NAME EXPECTED-STDOUT-LINE EXPECTED-STDERR-LINE
  local status=0
  # shellcheck disable=SC2086 # the options are words, as systemd splits them
  (cd "$feed" && timeout 20 "$build/bin/mdiplayer" $exec_args </dev/null >"$feed/out.txt" 2>"$feed/err.txt") ||
    status=$?
  [ "$status" -eq 78 ] || fail "$1: mdiplayer $exec_args ended with $status, not 78"
  # shellcheck disable=SC2086
  case " $prevent " in *" $status "*) ;; *) fail "$1: status $status is not in RestartPreventExitStatus=$prevent" ;; esac
  grep -qxF "$2" "$feed/out.txt" || fail "$1: no line '$2' on standard output: $(cat "$feed/out.txt")"
  grep -q ' Summary: .*, ended by a failure: ' "$feed/out.txt" || fail "$1: no summary: $(cat "$feed/out.txt")"
  [ "$(cat "$feed/err.txt")" = "$3" ] || fail "$1: standard error is '$(cat "$feed/err.txt")', not '$3'"
}
check_feed "no settings" "Missing \"$feed/VANTREL Ondolix.ini\" file" \
  "mdiplayer: the settings file \"$feed/VANTREL Ondolix.ini\" cannot be read: No such file or directory"
printf '[Settings]\nInputFileName=feed.mdi\nDrmOutputAddress=192.0.2.10\nDrmOutputPort=80\n' \
  >"$feed/VANTREL Ondolix.ini"
check_feed "broken settings" "ERROR: DRM IP PORT must be 1025<=DrmOutputPort<=65535, current value = 80" \
  "mdiplayer: DrmOutputPort=80 is outside the ports 1025 to 65535 a destination may have"
rm -rf "$feed"

# The start limit trips before systemd's default would: its burst of
# restarts, RestartSec apart, fits into its interval many times over.
interval=$(sed -n 's/^StartLimitIntervalSec=//p' "$unit")
burst=$(sed -n 's/^StartLimitBurst=//p' "$unit")
restart_sec=$(sed -n 's/^RestartSec=\([0-9]*\)s$/\1/p' "$unit")
case "$interval" in
  *min) interval_s=$((${interval%min} * 60)) ;;
  *s) interval_s=${interval%s} ;;
  *) interval_s=$interval ;;
esac
if [ -z "$interval" ] || [ -z "$burst" ] || [ -z "$restart_sec" ]; then
  fail "the unit lacks StartLimitIntervalSec= ('$interval'), StartLimitBurst= ('$burst') or RestartSec= ('$restart_sec')"
elif [ $((burst * restart_sec)) -ge "$interval_s" ]; then
  fail "$burst starts $restart_sec s apart do not fit into StartLimitIntervalSec=$interval: the limit never trips"
fi
# In the [Unit] section, where systemd reads them.
awk '/^\[/{section=$0} /^StartLimit/{print section}' "$unit" | grep -qvxF '[Unit]' &&
  fail "the start limit is not in the [Unit] section"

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
