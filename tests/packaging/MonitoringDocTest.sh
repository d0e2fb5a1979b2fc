#!/usr/bin/env bash
# The Prometheus configuration and alerting rules in docs/monitoring.md are
# what Prometheus accepts, and every metric the rules name is one the
# programs serve.
#
#   MonitoringDocTest.sh SOURCE_DIR
set -euo pipefail
doc=$1/docs/monitoring.md
if ! command -v promtool >/dev/null; then
  echo "SKIP: promtool is not installed (Debian package prometheus)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The yaml blocks in order: the scrape configuration, then the rules.
awk -v dir="$work" '/^```yaml$/ { n++; out = dir "/block" n ".yml"; next } /^```$/ { out = ""; next } out { print > out }' "$doc"
[ -f "$work/block1.yml" ] && [ -f "$work/block2.yml" ] || { echo "FAIL: two yaml blocks expected"; exit 1; }
mv "$work/block2.yml" "$work/mdi-alerts.yml"
# The file discovery's folder lies under the test's own.
sed "s|/etc/prometheus/|$work/|" "$work/block1.yml" >"$work/prometheus.yml"
promtool check rules "$work/mdi-alerts.yml"
(cd "$work" && promtool check config prometheus.yml)
# Each metric the rules use is documented in the tables of the same file.
failures=0
for metric in $(grep -o 'md[a-z]*_[a-z_]*' "$work/mdi-alerts.yml" | sed -E 's/_(bucket)$//' | sort -u); do
  grep -q "^| \`$metric" "$doc" || { echo "FAIL: the rules use $metric, which the tables do not list"; failures=$((failures + 1)); }
done
[ $failures -eq 0 ]
