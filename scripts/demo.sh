#!/usr/bin/env bash
# The demo: mdiplayer plays the example recording (made by the build) to a
# port on this machine, where mdiinfo watches the feed. The player's console
# shows the DRM mode and the spinner; press q to stop it, and mdiinfo's
# summary of what arrived is printed.
#
#   scripts/demo.sh [--seconds N] [--port PORT]
#
# --seconds N (or DEMO_SECONDS=N) runs unattended: the player ends by itself
# after N seconds (its --duration) with a summary of what it sent. The port
# (default 9998, or DEMO_PORT) is on 127.0.0.1.
# The build goes to build/ (BUILD_DIR overrides it, JOBS sets the number of
# parallel build jobs); the demo runs in build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${DEMO_SECONDS:-}
port=${DEMO_PORT:-9998}
build=${BUILD_DIR:-build}
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    --port) port=${2:?--port needs a number}; shift 2 ;;
    --port=*) port=${1#*=}; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
if [ -n "$seconds" ] && ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "demo.sh: --seconds takes a whole number of seconds from 1, not '$seconds'" >&2; exit 2
fi
if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -lt 1025 ] || [ "$port" -gt 65535 ]; then
  echo "demo.sh: the port must be a number from 1025 to 65535, not '$port'" >&2; exit 2
fi

# Build what the demo needs (quick when it is up to date).
for tool in cmake c++; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "demo.sh: $tool is missing; scripts/test.sh installs what the build needs (as root)" >&2
    exit 1
  fi
done
if [ ! -f "$build/CMakeCache.txt" ]; then
  extra=()
  # Without GoogleTest the programs still build; the tests are left out.
  if ! dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q 'install ok installed'; then
    extra+=(-DBUILD_TESTING=OFF)
  fi
  echo "Configuring $build/ ..."
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
fi
echo "Building ..."
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target mdiplayer mdiinfo example_recording >/dev/null

bin=$(cd "$build/bin" && pwd)
demo="$build/demo"
mkdir -p "$demo"
cp "$build/examples/example.mdi" "$demo/example.mdi"
sed "s/^DrmOutputPort=.*/DrmOutputPort=$port/" "examples/VANTREL Ondolix.ini" > "$demo/VANTREL Ondolix.ini"
cd "$demo"

"$bin/mdiinfo" --summary "dcp.udp.pft://127.0.0.1:$port" > mdiinfo.log 2> mdiinfo.err &
info=$!
stop_info() {
  if kill -0 "$info" 2>/dev/null; then
    kill -TERM "$info" 2>/dev/null || true
    wait "$info" 2>/dev/null || true
  fi
}
trap stop_info EXIT
# mdiinfo binds its port at once; give it a moment before the first unit.
sleep 0.3
if ! kill -0 "$info" 2>/dev/null; then
  echo "demo.sh: mdiinfo could not watch port $port:" >&2
  cat mdiinfo.err >&2
  exit 1
fi

echo "mdiinfo watches 127.0.0.1:$port; mdiplayer plays example.mdi there."
status=0
if [ -n "$seconds" ]; then
  echo "Running for $seconds seconds."
  "$bin/mdiplayer" --duration "$seconds" </dev/null || status=$?
else
  "$bin/mdiplayer" || status=$?
fi
echo
stop_info
trap - EXIT
echo
echo "mdiinfo on 127.0.0.1:$port saw:"
cat mdiinfo.log
exit "$status"
