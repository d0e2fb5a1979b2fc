#!/usr/bin/env bash
# Executions per second of every fuzz target, from the seeds of
# tests/fuzz/make_seeds.py (an empty corpus where a target has none), one
# process each, as a table. The fuzz build is the README's:
#   CXX=clang++ cmake -S . -B build-fuzz -DBUILD_FUZZERS=ON && cmake --build build-fuzz
#
#   bench/fuzz_rates.sh [BUILD_DIR [SECONDS]]     (defaults build-fuzz, 20)
#
# The figure is libFuzzer's own average over the run; the first seconds of a
# run are slower while the corpus grows, so compare runs of the same length.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-20}
work=$(mktemp -d /tmp/fuzz-rates-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 tests/fuzz/make_seeds.py "$work/seeds" >/dev/null
printf '%-22s %12s %10s\n' target "exec/s" runs
for program in "$build"/fuzz/fuzz_*; do
  name=${program##*/fuzz_}
  corpus="$work/corpus/$name"
  mkdir -p "$corpus"
  [ -d "$work/seeds/$name" ] && cp "$work/seeds/$name"/* "$corpus"/
  log="$work/$name.log"
  "$program" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 -timeout=10 \
    "$corpus" >"$log" 2>&1 || true
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if grep -q "ERROR: libFuzzer\|SUMMARY: .*Sanitizer\|deadly signal" "$log"; then
    cp "$log" "/tmp/fuzz-rates-$name.log"
    runs="${runs:-0} (a fault: /tmp/fuzz-rates-$name.log)"
  fi
  printf '%-22s %12s %10s\n' "$name" "${rate:-?}" "${runs:-?}"
done
