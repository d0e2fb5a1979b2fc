#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a few seconds from the seeds of
# make_seeds.py; fails when one finds a fault (its log and input are kept in
# a directory named at the end). For CI; a real hunt runs far longer.
#
#   tests/fuzz/short_run.sh [BUILD_DIR [SECONDS]]     (defaults build-fuzz, 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-fuzz}
seconds=${2:-5}
work=$(mktemp -d /tmp/fuzz-short-XXXXXX)
python3 tests/fuzz/make_seeds.py "$work/seeds" >/dev/null
failed=()
for program in "$build"/fuzz/fuzz_*; do
  name=${program##*/fuzz_}
  corpus="$work/corpus/$name"
  mkdir -p "$corpus"
  [ -d "$work/seeds/$name" ] && cp "$work/seeds/$name"/* "$corpus"/
  if "$program" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$work/$name-" "$corpus" >"$work/$name.log" 2>&1; then
    printf '%-16s %s exec/s\n' "$name" "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$name.log")"
  else
    printf '%-16s FAULT (%s)\n' "$name" "$work/$name.log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets with a fault: ${failed[*]} (logs and inputs in $work)" >&2
  exit 1
fi
rm -rf "$work"
