#!/usr/bin/env bash
# A program built on the installed framework: the development files alone
# are installed into a temporary DESTDIR, the example sources shipped with
# them are built against that package with find_package, and the programs
# made there talk to each other on loopback.
#
#   EmbeddingConsumerTest.sh BUILD_DIR CXX SANITIZE EXAMPLES_TEST
set -euo pipefail
build=$(cd "$1" && pwd) cxx=$2 sanitize=$3 examples_test=$4

if [ -n "$sanitize" ]; then
  echo "SKIP: a $sanitize-sanitizer build's library needs the sanitizer runtime in every program built on it"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
if ! DESTDIR=$root cmake --install "$build" --prefix /usr --component development >"$work/install.log" 2>&1; then
  cat "$work/install.log"; echo "FAIL: installing the development files"; exit 1
fi
[ ! -e "$root/usr/bin" ] || { echo "FAIL: the development files include programs"; exit 1; }

sources=$root/usr/share/doc/mdiplayer/examples/embedding
consumer=$work/consumer
# Only the temporary package may be found: no package registry, and it comes
# first on the search path.
if ! cmake -S "$sources" -B "$consumer" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
     -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"; echo "FAIL: configuring the examples against the installed package"; exit 1
fi
found=$(sed -n 's/^dcpframework_DIR:PATH=//p' "$consumer/CMakeCache.txt")
case $found in
  "$root"/usr/*) ;;
  *) echo "FAIL: find_package found dcpframework in '$found', not in the installed tree"; exit 1 ;;
esac
if ! cmake --build "$consumer" -j2 >"$work/build.log" 2>&1; then
  cat "$work/build.log"; echo "FAIL: building the examples against the installed package"; exit 1
fi

EMBEDDING_EXAMPLES_BIN=$consumer "$examples_test" --gtest_filter='EmbeddingExamplesTest.SenderAndReceiverTalkOnLoopback'
