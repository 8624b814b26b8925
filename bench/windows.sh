#!/usr/bin/env bash
# Start-up of packages for Windows under Wine next to `java.exe -cp` of the same Temurin JRE for
# Windows (tests/compat/wine_java.sh), in interleaved rounds (bench/interleave.cpp): the hello
# sample and FOP (its version, from the compatibility suite's jars), each packed as a console
# executable with the application cache (the default) and with --no-app-cache.
#   bench/windows.sh [BUILD_DIR [RESULTS_DIR]]
# First starts run each round after the package's cache folder is removed; later starts with it
# kept (the first of them makes it, during the warm-up round). Results: RESULTS_DIR/windows.tsv,
# one line per command: application, start, layout, median ms, ratio to java.exe -cp, target.
# ROUNDS and WARMUP override the run counts (a start under Wine takes seconds).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build/linux-x64}"
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
OUT="${2:-$BUILD/bench-results}"
ROUNDS="${ROUNDS:-7}"
WARMUP="${WARMUP:-1}"
die() { printf 'windows.sh: %s\n' "$*" >&2; exit 1; }

PACK="$BUILD/src/pack/carrier-pack"
TIMER="$BUILD/bench/carrier_interleave"
JAR="$BUILD/examples/hello/hello.jar"
for f in "$PACK" "$TIMER" "$JAR"; do [ -f "$f" ] || die "$f is missing: build $BUILD first"; done
rc=0
. "$ROOT/tests/compat/wine_java.sh" "$ROOT" || rc=$?
((rc == 0)) || die "no Windows Java under Wine (status $rc)"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/carrier-windows.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
wine_temp "$WORK/temp"
mkdir -p "$OUT"
RESULTS="$OUT/windows.tsv"
: >"$RESULTS"
export JAVA_HOME
JAVA_HOME="$(winpath "$WIN_JRE")"

# The cache folder of a package after one start: the one holding a copy of its first jar. The
# folder of the caches is looked for only then: a new Wine prefix has none before.
APPS="$WINEPREFIX/drive_c/users/*/AppData/Local/carrier/apps"
cache_folder() { # first-jar
  local cached
  for cached in $APPS/*/files/*.jar $APPS/*/embedded/*.jar; do
    [ -f "$cached" ] && cmp -s "$cached" "$1" && { printf '%s' "${cached%/*/*}"; return; }
  done
}

# app main-class expected-text jar... -- arguments...
measure() {
  local app="$1" main="$2" expect="$3"
  shift 3
  local jars=() classpath="" args=()
  while [ "$1" != -- ]; do jars+=("$1"); classpath="${classpath:+$classpath;}$(winpath "$1")"; shift; done
  shift
  args=("$@")
  local java=("$WINE" "$WIN_JRE/bin/java.exe" -cp "$classpath" "$main" "${args[@]}")
  local cached=() plain=() j
  for j in "${jars[@]}"; do cached+=(--jar "$j"); done
  "$PACK" build --target windows-x64 --console --name "$app" --main "$main" "${cached[@]}" \
    --out "$WORK/$app.exe" >/dev/null || die "carrier-pack failed for $app"
  "$PACK" build --target windows-x64 --console --name "$app" --main "$main" "${cached[@]}" --no-app-cache \
    --out "$WORK/$app-plain.exe" >/dev/null || die "carrier-pack --no-app-cache failed for $app"
  local said
  said="$("$WINE" "$WORK/$app.exe" "${args[@]}" 2>&1)" || die "$app.exe failed: $said"
  [[ "$said" == *"$expect"* ]] || die "$app.exe did not say '$expect': $said"
  local folder
  folder="$(cache_folder "${jars[0]}")" || true
  [ -n "$folder" ] || die "no cache folder of $app.exe under $APPS"
  # First starts: the package's cache folder removed before each (by a shell, whose own start is
  # timed with it: a few milliseconds against seconds).
  "$TIMER" "$ROUNDS" "$WARMUP" -- java "${java[@]}" \
    -- cache sh -c 'rm -rf "$0"; exec "$@"' "$folder" "$WINE" "$WORK/$app.exe" "${args[@]}" \
    -- no-app-cache "$WINE" "$WORK/$app-plain.exe" "${args[@]}" >"$WORK/first.tsv" ||
    die "timing the first starts of $app failed"
  "$TIMER" "$ROUNDS" "$WARMUP" -- java "${java[@]}" \
    -- cache "$WINE" "$WORK/$app.exe" "${args[@]}" \
    -- no-app-cache "$WINE" "$WORK/$app-plain.exe" "${args[@]}" >"$WORK/later.tsv" ||
    die "timing the later starts of $app failed"
  local start layout ms ratio target
  for start in first later; do
    while IFS=$'\t' read -r layout ms ratio; do
      target=-
      [ "$start/$layout" = later/cache ] && target=1.0
      printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$app" "$start" "$layout" "$ms" "$ratio" "$target" | tee -a "$RESULTS"
    done <"$WORK/$start.tsv"
  done
}

echo "JRE: $WIN_JRE under $WINE; $ROUNDS interleaved rounds after $WARMUP"
measure hello hello.Main "Hello, Bench!" "$JAR" -- Bench
share=/usr/share/java
fop=()
for j in fop batik-all xmlgraphics-commons commons-io commons-logging xml-apis xml-apis-ext fontbox2; do
  [ -f "$share/$j.jar" ] || { echo "$share/$j.jar is missing: fop is left out"; fop=(); break; }
  cp "$(readlink -f "$share/$j.jar")" "$WORK/$j.jar"
  fop+=("$WORK/$j.jar")
done
((${#fop[@]} == 0)) || measure fop org.apache.fop.cli.Main "FOP Version" "${fop[@]}" -- -version
