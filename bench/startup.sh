#!/usr/bin/env bash
# Start-up time of the packed hello sample next to plain `java -cp` and a jpackage app image,
# all three on the same JDK, measured side by side in one hyperfine run.
#   bench/startup.sh [BUILD_DIR [RESULTS_DIR]]
# BUILD_DIR is a Linux build (default build/linux-x64); the results (JSON and markdown) go to
# RESULTS_DIR (default BUILD_DIR/bench-results). WARMUP and RUNS override the run counts.
# Exits non-zero only when something cannot run at all.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build/linux-x64}"
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
OUT="${2:-$BUILD/bench-results}"
WARMUP="${WARMUP:-3}"
RUNS="${RUNS:-20}"

die() { printf 'startup.sh: %s\n' "$*" >&2; exit 1; }

PACK="$BUILD/src/pack/carrier-pack"
STUB="$BUILD/carrier-launcher"
JAR="$BUILD/examples/hello/hello.jar"
for f in "$PACK" "$STUB" "$JAR"; do
  [ -f "$f" ] || die "$f is missing: build $BUILD first (targets carrier-launcher carrier-pack carrier_boot_class carrier_hello_jar)"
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
export JAVA_HOME="$JDK"

if ! command -v hyperfine >/dev/null; then
  command -v apt-get >/dev/null || die "hyperfine is missing and apt-get is not available"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing hyperfine"
  $sudo apt-get install -y -qq --no-install-recommends hyperfine >/dev/null ||
    { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends hyperfine >/dev/null; } ||
    die "hyperfine could not be installed"
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/carrier-startup.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/input" "$OUT"
cp "$JAR" "$WORK/input/hello.jar"

"$PACK" build --stub "$STUB" --name Hello --main hello.Main --jar "$JAR" --out "$WORK/hello" >/dev/null ||
  die "carrier-pack could not pack the sample"

# Each contender must greet before it is timed: a fast failure is no start-up.
check_greets() {
  local name="$1"; shift
  local said
  said="$("$@" Bench 2>&1)" || die "$name failed: $said"
  [ "$said" = "Hello, Bench!" ] || die "$name printed '$said' instead of the greeting"
}
check_greets "java -cp" "$JAVA" -cp "$WORK/input/hello.jar" hello.Main
check_greets "the packed sample" "$WORK/hello"

# hyperfine runs without a shell, splitting each command like one; quote every word.
cmdline() { printf '%q ' "$@"; }
NAMES=("packed" "java")
COMMANDS=("$(cmdline "$WORK/hello" Bench)" "$(cmdline "$JAVA" -cp "$WORK/input/hello.jar" hello.Main Bench)")

# jpackage gets the same JDK as its runtime image; its default jlink image would start
# without the JDK's class data sharing archive and measure that instead of the launcher.
# Its Linux launcher also asks rpm and dpkg on every start whether a package owns it,
# which costs that column far more than the JVM does on a Debian machine.
JPACKAGE="$JDK/bin/jpackage"
if [ -x "$JPACKAGE" ]; then
  if "$JPACKAGE" --type app-image --name hello --input "$WORK/input" --main-jar hello.jar \
      --main-class hello.Main --runtime-image "$JDK" --dest "$WORK/jpackage" >"$WORK/jpackage.log" 2>&1 &&
      check_greets "the jpackage image" "$WORK/jpackage/hello/bin/hello"; then
    NAMES+=("jpackage")
    COMMANDS+=("$(cmdline "$WORK/jpackage/hello/bin/hello" Bench)")
  else
    echo "jpackage could not build a working app image; its column is skipped:"
    sed 's/^/  /' "$WORK/jpackage.log"
  fi
else
  echo "no jpackage in $JDK; its column is skipped"
fi

echo "JDK: $JDK ($("$JAVA" -version 2>&1 | head -n 1))"
args=(--warmup "$WARMUP" --runs "$RUNS" --shell=none
      --export-json "$OUT/startup.json" --export-markdown "$OUT/startup.md")
for i in "${!NAMES[@]}"; do
  args+=(--command-name "${NAMES[$i]}" "${COMMANDS[$i]}")
done
hyperfine "${args[@]}"

# Medians from the JSON, in the order the commands were given.
medians() {
  if command -v jq >/dev/null; then
    jq -r '.results[] | "\(.command) \(.median)"' "$OUT/startup.json"
  elif command -v python3 >/dev/null; then
    python3 -c 'import json,sys
for r in json.load(open(sys.argv[1]))["results"]: print(r["command"], r["median"])' "$OUT/startup.json"
  fi
}
MEDIANS="$(medians)"
if [ -z "$MEDIANS" ]; then
  echo "neither jq nor python3 is available: see $OUT/startup.json for the medians"
  exit 0
fi
echo
echo "medians (ms):"
awk '{ printf "  %-10s %8.1f\n", $1, $2 * 1000 }' <<<"$MEDIANS"
echo "median ratios:"
awk '{ m[$1] = $2 }
     END {
       printf "  packed/java    %.3f\n", m["packed"] / m["java"]
       if ("jpackage" in m) printf "  jpackage/java  %.3f\n", m["jpackage"] / m["java"]
     }' <<<"$MEDIANS"
echo "results: $OUT/startup.json, $OUT/startup.md"
