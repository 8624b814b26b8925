#!/usr/bin/env bash
# Start-up of the hello sample packed with its own runtime (a jlink image carried in the
# package), first start (empty cache) and later starts, next to `java -cp` on the same JDK.
# Two images: java.base alone, and a desktop-sized one (java.desktop added).
#   bench/bundled.sh [BUILD_DIR [RESULTS_DIR]]
# Prints one line per image, also kept in RESULTS_DIR/bundled.txt. Later starts are timed
# against `java -cp` in interleaved rounds (bench/interleave.cpp, results in
# RESULTS_DIR/bundled-<name>.tsv); first starts, each after the cache is emptied, with hyperfine.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build/linux-x64}"
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
OUT="${2:-$BUILD/bench-results}"
WARMUP="${WARMUP:-3}"
RUNS="${RUNS:-20}"
ROUNDS="${ROUNDS:-30}"
die() { printf 'bundled.sh: %s\n' "$*" >&2; exit 1; }

PACK="$BUILD/src/pack/carrier-pack"
STUB="$BUILD/carrier-launcher"
JAR="$BUILD/examples/hello/hello.jar"
TIMER="$BUILD/bench/carrier_interleave"
for f in "$PACK" "$STUB" "$JAR" "$TIMER"; do [ -f "$f" ] || die "$f is missing: build $BUILD first"; done
JDK="$(dirname "$(dirname "$(readlink -f "$(command -v java)")")")"
JAVA="$JDK/bin/java"
command -v hyperfine >/dev/null || die "hyperfine is missing (./dev installs it)"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/carrier-bundled.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"
: >"$OUT/bundled.txt"  # the lines docs/reference.md shows (tools/readme_figures.sh)
cmdline() { printf '%q ' "$@"; }
# Empties a package's cache for its next first start, once the detached run that makes the
# archive after a start has finished (its class list and its archive in the making carry a
# process number); removing the cached runtime beneath that run would crash its VM.
cat >"$WORK/empty-cache.sh" <<'EOF_SCRIPT'
PATH=/usr/bin:/bin
for _ in $(seq 100); do
  busy=0
  for f in "$1"/carrier/apps/*/cds-*.jsa.lst-* "$1"/carrier/apps/*/cds-*.jsa.tmp-*; do [ -e "$f" ] && busy=1; done
  ((busy)) || break
  sleep 0.1
done
until rm -rf "$1" 2>/dev/null; do sleep 0.1; done
EOF_SCRIPT

for modules in java.base java.base,java.desktop; do
  name="${modules//,/+}"
  "$PACK" build --stub "$STUB" --name Hello --main hello.Main --jar "$JAR" --jlink "$modules" \
    --out "$WORK/$name" >"$WORK/$name.pack.log" || die "carrier-pack --jlink $modules failed: $(cat "$WORK/$name.pack.log")"
  size="$(stat -c %s "$WORK/$name")"
  cache="$WORK/cache-$name"
  # No Java anywhere but the package: the launcher must take the bundled runtime. The timers
  # run in that environment themselves, so that no wrapper is timed with the package alone.
  alone=(env -u JAVA_HOME XDG_CACHE_HOME="$cache" PATH=/nonexistent CARRIER_JVM_ROOTS=/nonexistent)
  run=("$WORK/$name" Bench)
  said="$("${alone[@]}" "${run[@]}" 2>&1)" || die "the $name package failed: $said"
  [ "$said" = "Hello, Bench!" ] || die "the $name package printed '$said'"
  "${alone[@]}" "$TIMER" "$ROUNDS" "$WARMUP" -- java "$JAVA" -cp "$JAR" hello.Main Bench -- second "${run[@]}" \
    >"$OUT/bundled-$name.tsv" || die "timing the $name package failed"
  "${alone[@]}" "$(command -v hyperfine)" --runs "$(( RUNS / 2 > 3 ? RUNS / 2 : 3 ))" --shell=none \
    --prepare "$(command -v bash) $WORK/empty-cache.sh $cache" \
    --export-json "$OUT/bundled-$name-first.json" --command-name first \
    "$(cmdline "${run[@]}")" >/dev/null
  first="$(jq -r '.results[0].median * 1000' "$OUT/bundled-$name-first.json")"
  awk -F'\t' -v name="$name" -v size="$size" -v first="$first" '
    $1 == "java" { java = $2 } $1 == "second" { later = $2; ratio = $3 }
    END { printf "bundled %s (package %d MiB): first start %.0f ms (%.2f of java -cp), later starts %.0f ms (%.3f of java -cp, %.0f ms)\n",
            name, size / 1048576, first, first / java, later, ratio, java }' "$OUT/bundled-$name.tsv" |
    tee -a "$OUT/bundled.txt"
done
