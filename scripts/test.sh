#!/usr/bin/env bash
# Builds the project and runs every test. Run as root on a fresh Debian 12
# machine it first installs what is missing; as another user it names the
# packages to install.
#
#   scripts/test.sh [BUILD_DIR] [extra cmake arguments...]
#
# BUILD_DIR defaults to build/. SANITIZE=address|thread in the cmake
# arguments (-DSANITIZE=...) gives a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev libpcap-dev nlohmann-json3-dev libcpp-httplib-dev
  libsystemd-dev iproute2 util-linux procps)
# Without these the build still works: help2man makes the man pages, man-db
# checks them, dpkg-dev's dpkg-shlibdeps finds the Debian packages'
# dependencies. Root gets them; others are told.
# libfaad-dev's DRM build decodes the generated audio in a test that skips
# without it.
# ninja-build builds faster than make, where it is there.
optional=(help2man man-db dpkg-dev libfaad-dev ninja-build)
is_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for p in "${packages[@]}"; do
  is_installed "$p" || missing+=("$p")
done
missing_optional=()
for p in "${optional[@]}"; do
  is_installed "$p" || missing_optional+=("$p")
done
if [ "$(id -u)" -eq 0 ]; then
  missing+=("${missing_optional[@]}")
elif [ ${#missing_optional[@]} -gt 0 ]; then
  echo "Not installed: ${missing_optional[*]} (man pages, Debian packages or a faster build are left out;" \
    "sudo apt-get install ${missing_optional[*]})" >&2
fi
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

build=${1:-build}
shift || true
jobs=$(nproc)
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$jobs"
cd "$build"
ctest -j"$jobs" --output-on-failure --timeout 300 ${CTEST_ARGS:-}
