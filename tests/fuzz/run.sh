#!/usr/bin/env bash
# Runs one fuzz target for a bounded time over its seeds (made by carrier-pack)
# and its regression inputs; new inputs go to a work folder in the build, and a
# finding is written to the artifacts folder and fails the run.
#   run.sh BUILD-DIR TARGET SECONDS
set -euo pipefail
build="$1" target="$2" seconds="$3"
here="$(cd "$(dirname "$0")" && pwd)"
seeds="$build/tests/fuzz/seeds"
[ -d "$seeds/$target" ] || "$build/tests/fuzz/carrier_fuzz_seeds" "$seeds"
work="$build/tests/fuzz/work/$target"
artifacts="$build/tests/fuzz/artifacts/$target/"
mkdir -p "$work" "$artifacts" "$seeds/$target"
corpora=("$work" "$seeds/$target")
# Inputs that once found a fault stay as regression cases, read but never written.
[ -d "$here/regressions/$target" ] && corpora+=("$here/regressions/$target")
log="$build/tests/fuzz/$target.log"
rc=0
# No leak check: the launcher keeps most of its texts until the process ends,
# by design; the targets release what a run makes, so memory stays flat.
"$build/tests/fuzz/carrier_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=0 \
  -print_final_stats=1 -artifact_prefix="$artifacts" "${corpora[@]}" \
  >"$log" 2>&1 || rc=$?
runs="$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)"
echo "fuzz $target: ${runs:-0} executions in ${seconds}s, exit $rc"
if [ "$rc" -ne 0 ]; then
  tail -40 "$log"
  echo "finding saved under $artifacts; add it to tests/fuzz/regressions/$target once mended"
fi
exit "$rc"
