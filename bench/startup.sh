#!/usr/bin/env bash
# Start-up time of packed applications next to plain `java -cp` on the same JDK,
# measured side by side: each application's commands run in interleaved rounds
# (bench/interleave.cpp), so a machine shared with other work slows them alike.
#   bench/startup.sh [BUILD_DIR [RESULTS_DIR]]
# BUILD_DIR is a Linux build (default build/linux-x64); the results go to RESULTS_DIR
# (default BUILD_DIR/bench-results)/startup.tsv: name, layout, median ms, ratio to
# `java -cp`, target; STARTUP_RESULTS names another file instead, and beside it (same name,
# ".vm" for ".tsv") goes the JDK's feature version, version line and folder. ROUNDS and WARMUP
# override the run counts (LARGE_ROUNDS those of the applications from hooks, which take ten
# times as long each). FIRST_STARTS=0 leaves out the first starts ("first-" layouts) and
# IMAGES=0 the comparisons with other images of the sample (plain jlink, jpackage), for a run
# on a further VM.
#
# Later starts run with a warm cache of the bench's own (XDG_CACHE_HOME points into the work
# folder); a layout whose name starts with "first-" runs with a new, empty cache every round.
#
# Cases: the hello sample is built in, extracted and embedded, with a jpackage app
# image for comparison. Further applications come from hooks: every executable file
# bench/startup.d/* is run as
#   HOOK WORK_DIR
# with CARRIER_PACK, CARRIER_STUB, JAVA and JAVA_HOME set, packs what it needs into
# WORK_DIR, and prints one tab-separated line per command:
#   NAME  LAYOUT  TARGET  PROGRAM  ARG...
# LAYOUT is "java" for the reference command of NAME (TARGET "-"), else a name such
# as "extracted" or "embedded" with TARGET the highest ratio to the reference that
# counts as met ("-" for none). Every command must exit with 0.
# Exits non-zero only when something cannot run at all.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build/linux-x64}"
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
OUT="${2:-$BUILD/bench-results}"
WARMUP="${WARMUP:-3}"
ROUNDS="${ROUNDS:-30}"
LARGE_ROUNDS="${LARGE_ROUNDS:-15}"
FIRST_STARTS="${FIRST_STARTS:-1}"
IMAGES="${IMAGES:-1}"

die() { printf 'startup.sh: %s\n' "$*" >&2; exit 1; }

PACK="$BUILD/src/pack/carrier-pack"
STUB="$BUILD/carrier-launcher"
JAR="$BUILD/examples/hello/hello.jar"
TIMER="$BUILD/bench/carrier_interleave"
for f in "$PACK" "$STUB" "$JAR" "$TIMER"; do
  [ -f "$f" ] || die "$f is missing: build $BUILD first (targets carrier-launcher carrier-pack carrier_boot_class carrier_hello_jar carrier_interleave)"
done

# The launcher takes its runtime from JAVA_HOME, so JAVA_HOME and the java we compare with
# must name the same JDK: an explicit JAVA_HOME wins, else the JDK behind `java` on the PATH.
if [ -n "${JAVA_HOME:-}" ] && [ -x "$JAVA_HOME/bin/java" ]; then
  JDK="$(cd "$JAVA_HOME" && pwd -P)"
else
  JAVA_ON_PATH="$(command -v java)" || die "no java on the PATH and no JAVA_HOME"
  JDK="$(dirname "$(dirname "$(readlink -f "$JAVA_ON_PATH")")")"
fi
JAVA="$JDK/bin/java"
[ -x "$JAVA" ] || die "$JAVA is not executable"
export JAVA_HOME="$JDK" JAVA CARRIER_PACK="$PACK" CARRIER_STUB="$STUB"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/carrier-startup.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/input" "$WORK/cache" "$OUT"
export XDG_CACHE_HOME="$WORK/cache"
cp "$JAR" "$WORK/input/hello.jar"
CASES="$WORK/cases.tsv"

# One case line: NAME LAYOUT TARGET PROGRAM ARG...
add_case() { (IFS=$'\t'; printf '%s\n' "$*") >>"$CASES"; }

# Each hello command must greet before it is timed: a fast failure is no start-up.
check_greets() {
  local name="$1"; shift
  local said
  said="$("$@" Bench 2>&1)" || die "$name failed: $said"
  [ "$said" = "Hello, Bench!" ] || die "$name printed '$said' instead of the greeting"
}

"$PACK" build --stub "$STUB" --name Hello --main hello.Main --jar "$JAR" --out "$WORK/hello" >/dev/null ||
  die "carrier-pack could not pack the sample"
"$PACK" build --stub "$STUB" --name Hello --main hello.Main --embed-jar "$JAR" --out "$WORK/hello-embedded" \
  >/dev/null || die "carrier-pack could not pack the sample with an embedded jar"
check_greets "java -cp" "$JAVA" -cp "$WORK/input/hello.jar" hello.Main
check_greets "the packed sample" "$WORK/hello"
check_greets "the packed sample with an embedded jar" "$WORK/hello-embedded"
add_case hello java - "$JAVA" -cp "$WORK/input/hello.jar" hello.Main Bench
add_case hello extracted 0.80 "$WORK/hello" Bench
add_case hello embedded 0.80 "$WORK/hello-embedded" Bench

# The sample with a runtime of its own made by plain jlink (no class-data sharing archive of
# its own: JDK 17's jlink leaves none), against java -cp of the whole JDK.
if [ "$IMAGES" = 0 ]; then
  :
elif [ -x "$JDK/bin/jlink" ] && "$JDK/bin/jlink" --add-modules java.base --output "$WORK/plain-jlink" >"$WORK/jlink.log" 2>&1 &&
    "$PACK" build --stub "$STUB" --name Hello --main hello.Main --jar "$JAR" --runtime "$WORK/plain-jlink" \
      --out "$WORK/hello-runtime" >"$WORK/pack-runtime.log" 2>&1; then
  check_greets "the sample with a plain jlink runtime" "$WORK/hello-runtime"
  add_case hello-runtime java - "$JAVA" -cp "$WORK/input/hello.jar" hello.Main Bench
  add_case hello-runtime plain-jlink 1.00 "$WORK/hello-runtime" Bench
else
  echo "no plain jlink image could be packed; its line is skipped:"
  { cat "$WORK/jlink.log" "$WORK/pack-runtime.log" 2>/dev/null || true; } | sed 's/^/  /'
fi

# jpackage gets the same JDK as its runtime image; its default jlink image would start
# without the JDK's class data sharing archive and measure that instead of the launcher.
# Its Linux launcher also asks rpm and dpkg on every start whether a package owns it,
# which costs that column far more than the JVM does on a Debian machine.
JPACKAGE="$JDK/bin/jpackage"
if [ "$IMAGES" = 0 ]; then
  :
elif [ -x "$JPACKAGE" ]; then
  if "$JPACKAGE" --type app-image --name hello --input "$WORK/input" --main-jar hello.jar \
      --main-class hello.Main --runtime-image "$JDK" --dest "$WORK/jpackage" >"$WORK/jpackage.log" 2>&1 &&
      check_greets "the jpackage image" "$WORK/jpackage/hello/bin/hello"; then
    add_case hello jpackage - "$WORK/jpackage/hello/bin/hello" Bench
  else
    echo "jpackage could not build a working app image; its line is skipped:"
    sed 's/^/  /' "$WORK/jpackage.log"
  fi
else
  echo "no jpackage in $JDK; its line is skipped"
fi

for hook in "$ROOT"/bench/startup.d/*; do
  [ -f "$hook" ] && [ -x "$hook" ] || continue
  mkdir -p "$WORK/hooks/$(basename "$hook")"
  echo "cases from $hook"
  "$hook" "$WORK/hooks/$(basename "$hook")" >>"$CASES" || die "$hook failed"
done
if [ "$FIRST_STARTS" = 0 ]; then
  awk -F'\t' '$2 !~ /^first-/' "$CASES" >"$CASES.later" && mv "$CASES.later" "$CASES"
fi

echo "JDK: $JDK ($("$JAVA" -version 2>&1 | head -n 1)); $ROUNDS interleaved rounds after $WARMUP" \
  "($LARGE_ROUNDS for the applications of hooks)"
RESULTS="${STARTUP_RESULTS:-$OUT/startup.tsv}"
: >"$RESULTS"
version="$("$JAVA" -version 2>&1 | head -n 1)"
feature="$("$ROOT/bench/java_feature.sh" "$JAVA")"
printf '%s\t%s\t%s\n' "$feature" "$version" "$JDK" >"${RESULTS%.tsv}.vm"
for name in $(cut -f1 "$CASES" | awk '!seen[$0]++'); do
  # The reference goes first: the timer's ratios are to its first command.
  args=()
  while IFS=$'\t' read -r -a words; do
    fresh=()
    case "${words[1]}" in first-*) fresh=(--fresh-cache) ;; esac
    args+=(-- "${words[1]}" ${fresh[@]+"${fresh[@]}"} "${words[@]:3}")
  done < <(awk -F'\t' -v n="$name" '$1 == n && $2 == "java"' "$CASES"; awk -F'\t' -v n="$name" '$1 == n && $2 != "java"' "$CASES")
  [ "${args[1]}" = java ] || die "no reference (layout java) for $name"
  rounds="$ROUNDS"
  case "$name" in hello*) ;; *) rounds="$LARGE_ROUNDS" ;; esac
  timed="$("$TIMER" "$rounds" "$WARMUP" "${args[@]}")" || die "timing $name failed"
  while IFS=$'\t' read -r layout ms ratio; do
    target="$(awk -F'\t' -v n="$name" -v l="$layout" '$1 == n && $2 == l { print $3; exit }' "$CASES")"
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$layout" "$ms" "$ratio" "$target" >>"$RESULTS"
  done <<<"$timed"
done

printf '\n%-12s %-10s %10s %8s %8s\n' application layout "median ms" ratio target
awk -F'\t' '{ printf "%-12s %-10s %10.1f %8.3f %8s\n", $1, $2, $3, $4, $5 }' "$RESULTS"
echo "results: $RESULTS"
