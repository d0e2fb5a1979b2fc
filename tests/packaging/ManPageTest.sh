#!/usr/bin/env bash
# Every program's man page renders with man -l without a warning, and holds
# every option its --help lists.
#
#   ManPageTest.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
programs=(mdiplayer mdigen mdiinfo dcpcopy)

if ! grep -q '^HELP2MAN_EXECUTABLE:FILEPATH=/' "$build/CMakeCache.txt"; then
  echo "SKIP: help2man was not found when the build was configured, so no man page was made"
  exit 77
fi
if ! command -v man >/dev/null; then
  echo "SKIP: man is not installed (apt-get install man-db)"
  exit 77
fi

# The options of a --help text: the words that begin its option lines.
help_options() {
  "$build/bin/$1" --help | grep -E '^ +-' | grep -oE '(^|[ ,])--?[A-Za-z0-9][A-Za-z0-9-]*' | tr -d ' ,' | sort -u
}

warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
failures=0
for p in "${programs[@]}"; do
  page=$build/man/$p.1
  if [ ! -f "$page" ]; then
    echo "FAIL: $page was not made"; failures=$((failures + 1)); continue
  fi
  # A wide page and the C locale: options are neither hyphenated nor turned
  # into typographic dashes.
  text=$(LC_ALL=C MANWIDTH=250 man --warnings -l "$page" 2>"$warnings") || {
    echo "FAIL: man -l $page failed"; failures=$((failures + 1)); continue; }
  if [ -s "$warnings" ]; then
    echo "FAIL: $p: man reports:"; cat "$warnings"; failures=$((failures + 1))
  fi
  grep -qE "^ +$p - [a-z]" <<<"$text" || { echo "FAIL: $p: no NAME line"; failures=$((failures + 1)); }
  for section in SYNOPSIS DESCRIPTION OPTIONS "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || { echo "FAIL: $p: no $section section"; failures=$((failures + 1)); }
  done
  options=$(help_options "$p")
  [ -n "$options" ] || { echo "FAIL: $p --help lists no option"; failures=$((failures + 1)); }
  for option in $options; do
    grep -qE -- "(^|[ ,])$option([ ,=]|$)" <<<"$text" ||
      { echo "FAIL: $p: $option is in --help but not in the man page"; failures=$((failures + 1)); }
  done
done
[ $failures -eq 0 ] || exit 1
echo "man pages: ${#programs[@]} render cleanly with all their options"
