#!/usr/bin/env bash
# The benchmarks: the container microbenchmarks, then the start-up comparison (on the default
# JDK, then its later starts on each further VM), where a start's time goes, the bundled
# runtime, Windows under Wine; then one table of every ratio against its target (also saved
# as summary.txt) and the goals' table (goals.md), which README.md shows.
#   bench/run.sh [BUILD_ROOT]
# BUILD_ROOT holds the preset builds (default ./build); the Linux one, BUILD_ROOT/linux-x64,
# is used unless LINUX_BUILD names another. Results go to <linux build>/bench-results.
# BENCH_JDKS lists the further VMs (default: the Temurin 21 of tools/fetch_jre.sh, fetched when
# missing, and the machine's Temurin 25); EXTRA_ROUNDS and EXTRA_LARGE_ROUNDS their run counts.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_ROOT="${1:-$ROOT/build}"
LINUX="${LINUX_BUILD:-$BUILD_ROOT/linux-x64}"
case "$LINUX" in /*) ;; *) LINUX="$PWD/$LINUX" ;; esac
OUT="$LINUX/bench-results"

[ -f "$LINUX/CMakeCache.txt" ] || { echo "run.sh: $LINUX is not a configured build: run ./dev build first" >&2; exit 1; }
mkdir -p "$OUT"

# Measure what the sources say now, not a stale binary: the Windows launchers first, whose sizes
# the goals' table reads from their build trees and which carrier-pack carries.
for preset in windows-x64 windows-x86; do
  if [ -f "$BUILD_ROOT/$preset/CMakeCache.txt" ]; then
    cmake --build "$BUILD_ROOT/$preset" -j 2 --target carrier-launcher >/dev/null
  fi
done
BENCH="$LINUX/bench/carrier_bench"
# A build configured before bench/ existed has no benchmark target yet.
[ -x "$BENCH" ] || cmake "$LINUX" >/dev/null
cmake --build "$LINUX" -j 2 --target carrier-launcher carrier-pack carrier_boot_class carrier_hello_jar \
  carrier_interleave >/dev/null
LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
rm -f "$OUT/container.json" "$OUT"/startup*.tsv "$OUT"/startup*.vm "$OUT"/bundled-*.json "$OUT"/bundled-*.tsv \
  "$OUT/windows.tsv" "$OUT/phases.tsv" "$OUT/phases.md" "$OUT/phases.rounds" "$OUT/goals.md"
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
DEFAULT_JDK="$(cut -f3 "$OUT/startup.vm")"

# The later starts on the further VMs: the same applications, fewer rounds, no first starts
# and no other images of the sample.
if [ -z "${BENCH_JDKS:-}" ] && [ ! -x "$BUILD_ROOT/jre/linux-x64-21/bin/java" ]; then
  "$ROOT/tools/fetch_jre.sh" linux-x64-21 "$BUILD_ROOT/jre" >/dev/null || echo "the linux-x64-21 runtime could not be fetched"
fi
read -r -a EXTRA_JDKS <<<"${BENCH_JDKS:-$BUILD_ROOT/jre/linux-x64-21 /usr/lib/jvm/temurin-25-jdk-amd64}"
PHASE_JDKS=("$DEFAULT_JDK")
for jdk in ${EXTRA_JDKS[@]+"${EXTRA_JDKS[@]}"}; do
  if [ ! -x "$jdk/bin/java" ]; then
    printf '\nno VM in %s: its rows are left out\n' "$jdk"
    continue
  fi
  jdk="$(cd "$jdk" && pwd -P)"
  [ "$jdk" = "$DEFAULT_JDK" ] && continue
  feature="$("$ROOT/bench/java_feature.sh" "$jdk/bin/java")"
  printf '\n== start-up on Java %s\n' "$feature"
  ((feature < 24)) || PHASE_JDKS+=("$jdk")
  JAVA_HOME="$jdk" STARTUP_RESULTS="$OUT/startup-$feature.tsv" FIRST_STARTS=0 IMAGES=0 WARMUP=2 \
    ROUNDS="${EXTRA_ROUNDS:-20}" LARGE_ROUNDS="${EXTRA_LARGE_ROUNDS:-11}" "$ROOT/bench/startup.sh" "$LINUX" "$OUT" ||
    echo "start-up on $jdk failed: its rows are left out"
done

printf '\n== where the time goes\n'
"$ROOT/bench/phases.sh" "$LINUX" "$OUT" "${PHASE_JDKS[@]}" || echo "bench/phases.sh failed: its table is left out"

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
  printf '%-60s %12s %10s %5s\n' measure value target met
  row() {  # label value unit comparison target
    awk -v l="$1" -v v="$2" -v u="$3" -v c="$4" -v t="$5" 'BEGIN {
      met = "";
      if (t != "-" && t != "") met = (c == "<=" ? v + 0 <= t + 0 : v + 0 >= t + 0) ? "yes" : "no";
      printf "%-60s %12s %10s %5s\n", l, sprintf("%.3f%s", v, u), (t == "-" || t == "") ? "" : c " " t, met }'
  }
  local results vm ref
  for results in "$OUT/startup.tsv" "$OUT"/startup-*.tsv; do
    [ -s "$results" ] || continue
    vm="Java $(cut -f1 "${results%.tsv}.vm")"
    while IFS=$'\t' read -r name layout _ ratio target; do
      [ "$layout" = java ] && continue
      # The Spring Boot application's reference is `java -jar`.
      ref="java -cp"
      [ "$name" != springboot ] || ref="java -jar"
      row "start-up $name $layout / $ref, $vm" "$ratio" "" "<=" "$target"
    done <"$results"
  done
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
printf '\n== goals\n'
"$ROOT/bench/goals.sh" "$OUT" "$BUILD_ROOT"
# The figures README.md and docs/ show come from this run.
"$ROOT/tools/readme_figures.sh" "$OUT"
