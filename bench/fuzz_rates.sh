#!/usr/bin/env bash
# Executions per second of every fuzz target, from the seeds of
# tests/fuzz/make_seeds.py (an empty corpus where a target has none), one
# process each, as a table. The fuzz build is the README's:
#   CXX=clang++ cmake -S . -B build-fuzz -DBUILD_FUZZERS=ON && cmake --build build-fuzz
#
#   bench/fuzz_rates.sh [BUILD_DIR [SECONDS [BASELINE_BUILD_DIR]]]   (defaults build-fuzz, 20)
#
# With a baseline (a fuzz build of another commit) each target runs there
# right before it runs in BUILD_DIR, so both see the same load, and the
# table has both figures. The figure is libFuzzer's own average over the
# run; the first seconds are slower while the corpus grows, so compare
# runs of the same length.
#
# Before (main at the time) and after the targets were made fast, 10 s each,
# the two builds alternating on a shared machine (exec/s, before / after):
#   AFPacket 29548 / 41514      Capture 61 / 1588          FECProcessor 852 / 1154
#   FileLayer 267 / 782         MDIUnit 27480 / 32249      PFTLayer 1681 / 2085
#   PFTPacket 77481 / 85649     ReedSolomon 3163 / 42166   TAGPacket 43725 / 47495
# and the new targets: Address 21600, CommandLine 18344, PlayerSettings 2333,
# Recording 379, Settings 1329, UdpReceive 329 (two 1 ms waits per input).
# The load moves single figures a lot (AFPacket ran at 140000 in a quieter
# moment); the ratios of a pair are the figure to read. Since the PFT
# reassembler keeps a table of sightings for every Pseq (512 KB cleared at
# each new layer's first fragment), Capture, which builds two receiving
# stacks per input, is back near 150.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-20}
baseline=${3:-}
work=$(mktemp -d /tmp/fuzz-rates-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 tests/fuzz/make_seeds.py "$work/seeds" >/dev/null

# rate PROGRAM NAME TAG: runs one target, prints "exec/s runs" or a fault.
rate() {
  local program=$1 name=$2 tag=$3
  local corpus="$work/corpus/$tag-$name" log="$work/$tag-$name.log"
  mkdir -p "$corpus"
  if [ -d "$work/seeds/$name" ]; then cp "$work/seeds/$name"/* "$corpus"/; fi
  "$program" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$work/$tag-$name-" "$corpus" >"$log" 2>&1 || true
  if grep -q "ERROR: libFuzzer\|SUMMARY: .*Sanitizer\|deadly signal" "$log"; then
    cp "$log" "/tmp/fuzz-rates-$tag-$name.log"
    echo "fault(/tmp/fuzz-rates-$tag-$name.log)"
    return
  fi
  sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1
}

if [ -n "$baseline" ]; then
  printf '%-16s %14s %14s %8s\n' target "before exec/s" "after exec/s" ratio
else
  printf '%-16s %12s\n' target "exec/s"
fi
for program in "$build"/fuzz/fuzz_*; do
  name=${program##*/fuzz_}
  after_rate() { rate "$program" "$name" after; }
  if [ -z "$baseline" ]; then
    printf '%-16s %12s\n' "$name" "$(after_rate)"
    continue
  fi
  before="-"
  if [ -x "$baseline/fuzz/fuzz_$name" ]; then
    before=$(rate "$baseline/fuzz/fuzz_$name" "$name" before)
  fi
  after=$(after_rate)
  ratio=$(awk -v b="$before" -v a="$after" 'BEGIN { if (b + 0 > 0 && a + 0 > 0) printf "%.1fx", a / b; else print "-" }')
  printf '%-16s %14s %14s %8s\n' "$name" "$before" "$after" "$ratio"
done
