#!/usr/bin/env bash
# The benchmarks: the container microbenchmarks, then the start-up comparison, then
# one table of every ratio against its target (also saved as summary.txt).
#   bench/run.sh [BUILD_ROOT]
# BUILD_ROOT holds the preset builds (default ./build); the Linux one, BUILD_ROOT/linux-x64,
# is used unless LINUX_BUILD names another. Results go to <linux build>/bench-results.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_ROOT="${1:-$ROOT/build}"
LINUX="${LINUX_BUILD:-$BUILD_ROOT/linux-x64}"
case "$LINUX" in /*) ;; *) LINUX="$PWD/$LINUX" ;; esac
OUT="$LINUX/bench-results"

[ -f "$LINUX/CMakeCache.txt" ] || { echo "run.sh: $LINUX is not a configured build: run ./dev build first" >&2; exit 1; }
mkdir -p "$OUT"

# Measure what the sources say now, not a stale binary.
BENCH="$LINUX/bench/carrier_bench"
# A build configured before bench/ existed has no benchmark target yet.
[ -x "$BENCH" ] || cmake "$LINUX" >/dev/null
cmake --build "$LINUX" -j 2 --target carrier-launcher carrier-pack carrier_boot_class carrier_hello_jar \
  carrier_interleave >/dev/null
LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
rm -f "$OUT/container.json" "$OUT/startup.tsv" "$OUT"/bundled-*.json "$OUT"/bundled-*.tsv "$OUT/windows.tsv"
if cmake --build "$LINUX" -j 2 --target carrier_bench >/dev/null 2>&1 && [ -x "$BENCH" ]; then
  printf '\n== container benchmarks\n'
  # Newer Google Benchmark releases want a unit on the minimum time, older ones refuse it.
  MIN_TIME=1
  "$BENCH" --help 2>&1 | grep -q '<float>s' && MIN_TIME=1s
  "$BENCH" --benchmark_min_time="$MIN_TIME" \
    --benchmark_out="$OUT/container.json" --benchmark_out_format=json
else
  echo "carrier_bench is not built (is libbenchmark-dev installed?): container benchmarks skipped"
fi

printf '\n== start-up\n'
"$ROOT/bench/startup.sh" "$LINUX" "$OUT"

printf '\n== bundled runtime\n'
# A failure here leaves out its figures, not the table.
"$ROOT/bench/bundled.sh" "$LINUX" "$OUT" || echo "bench/bundled.sh failed: its figures are left out"

# One table: each ratio or rate next to its target. "met" compares the two; a
# figure without a target is there to read the others by.
summary() {
  local cpu cores
  cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)"
  cores="$(nproc 2>/dev/null || echo '?')"
  echo "machine: ${cpu:-unknown processor}, $cores cores; load average before: $LOAD_BEFORE, after: $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-44s %12s %10s %5s\n' measure value target met
  row() {  # label value unit comparison target
    awk -v l="$1" -v v="$2" -v u="$3" -v c="$4" -v t="$5" 'BEGIN {
      met = "";
      if (t != "-" && t != "") met = (c == "<=" ? v + 0 <= t + 0 : v + 0 >= t + 0) ? "yes" : "no";
      printf "%-44s %12s %10s %5s\n", l, sprintf("%.3f%s", v, u), (t == "-" || t == "") ? "" : c " " t, met }'
  }
  if [ -s "$OUT/startup.tsv" ]; then
    while IFS=$'\t' read -r name layout _ ratio target; do
      [ "$layout" = java ] && continue
      row "start-up $name $layout / java -cp" "$ratio" "" "<=" "$target"
    done <"$OUT/startup.tsv"
  fi
  local bundled
  for bundled in "$OUT"/bundled-*.tsv; do
    [ -s "$bundled" ] || continue
    row "start-up hello bundled $(basename "$bundled" .tsv | sed 's/^bundled-//') / java -cp" \
      "$(awk -F'\t' '$1 == "second" { print $3 }' "$bundled")" "" "<=" 1.0
  done
  if [ -s "$OUT/windows.tsv" ]; then
    while IFS=$'\t' read -r name start layout _ ratio target; do
      [ "$layout" = java ] && continue
      row "windows-x64 $name $start $layout / java.exe" "$ratio" "" "<=" "$target"
    done <"$OUT/windows.tsv"
  fi
  if [ -s "$OUT/container.json" ] && command -v jq >/dev/null; then
    # name value-in-GB/s pairs, and the fastest form's name
    local rates gbs
    rates="$(jq -r '.benchmarks[] | select(.error_occurred != true and .bytes_per_second != null)
                    | "\(.name)\(if .label then "/" + .label else "" end) \(.bytes_per_second / 1073741824)"' \
               "$OUT/container.json")"
    gbs() { awk -v n="$1" '$1 == n { print $2; exit }' <<<"$rates"; }
    local memchr fastest fastestName
    memchr="$(gbs BM_MemchrAbsent)"
    fastest="$(awk '$1 ~ /^BM_SectionHash\/268435456\// { print $2; exit }' <<<"$rates")"
    fastestName="$(awk '$1 ~ /^BM_SectionHash\/268435456\// { sub(/.*\//, "", $1); print $1; exit }' <<<"$rates")"
    row "section hash, 256 MiB ($fastestName)" "$fastest" " GiB/s" ">=" 8
    while read -r name rate; do
      row "  form ${name##*/}" "$rate" " GiB/s" "" "-"
    done < <(grep '^BM_SectionHashPath/' <<<"$rates")
    row "memchr, 256 MiB" "$memchr" " GiB/s" "" "-"
    row "section hash / memchr" "$(awk -v a="$fastest" -v b="$memchr" 'BEGIN { print a / b }')" "" "" "-"
    row "container scan / memchr" "$(awk -v a="$(gbs BM_ContainerScan)" -v b="$memchr" 'BEGIN { print a / b }')" "" ">=" 0.5
    row "header search / memchr" "$(awk -v a="$(gbs BM_HeaderSearch)" -v b="$memchr" 'BEGIN { print a / b }')" "" "" "-"
  fi
}
printf '\n== Windows start-up under Wine\n'
# Without Wine or the JRE for Windows its figures are left out, not the table.
"$ROOT/bench/windows.sh" "$LINUX" "$OUT" || echo "bench/windows.sh failed: its figures are left out"

printf '\n== summary\n'
summary | tee "$OUT/summary.txt"
# The figures README.md and docs/reference.md show come from this run.
"$ROOT/tools/readme_figures.sh" "$OUT"
