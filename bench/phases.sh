#!/usr/bin/env bash
# Where a later start's time goes (bench/phases.py): the hello sample and FOP (the compatibility
# suite's single-page document as PDF, its jars copied as bench/startup.d/compat does), packed with their jars extracted, next to `java -cp` of the
# same VM, on each JDK given (default: the one behind `java` on the PATH).
#   bench/phases.sh BUILD_DIR RESULTS_DIR [JDK...]
# Results: RESULTS_DIR/phases.tsv, one line per command: VM feature version, application,
# command (java or packed), the phases' medians in ms (before the VM, VM creation, to main,
# application, exit, total), classes loaded, of them from the archive. ROUNDS overrides the
# run count. RESULTS_DIR/phases.md shows the same as a Markdown table.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$1"
OUT="$2"
shift 2
ROUNDS="${ROUNDS:-7}"
die() { printf 'phases.sh: %s\n' "$*" >&2; exit 1; }

PACK="$BUILD/src/pack/carrier-pack"
STUB="$BUILD/carrier-launcher"
JAR="$BUILD/examples/hello/hello.jar"
for f in "$PACK" "$STUB" "$JAR"; do [ -f "$f" ] || die "$f is missing: build $BUILD first"; done
(($# > 0)) || set -- "$(dirname "$(dirname "$(readlink -f "$(command -v java)")")")"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/carrier-phases.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
export XDG_CACHE_HOME="$WORK/cache"
mkdir -p "$OUT" "$WORK/fop" "$WORK/logs"
LOG="$WORK/logs/vm-%p.log"
LOG_OPTION="-Xlog:startuptime,class+load:file=$LOG:timenanos,tags"
RESULTS="$OUT/phases.tsv"
: >"$RESULTS"

share=/usr/share/java
fop=()
for j in fop batik-all xmlgraphics-commons commons-io commons-logging xml-apis xml-apis-ext fontbox2; do
  [ -f "$share/$j.jar" ] || { echo "$share/$j.jar is missing: fop is left out"; fop=(); break; }
  "$ROOT/bench/app_jar.py" "$share/$j.jar" "$WORK/fop/$j.jar"
  fop+=("$WORK/fop/$j.jar")
done

# app main-class jar... -- arguments...: packs it, waits for its archive, times both commands.
measure() {
  local app="$1" main="$2"
  shift 2
  local jars=() packed=() classpath=""
  while [ "$1" != -- ]; do
    jars+=("$1"); packed+=(--jar "$1"); classpath="${classpath:+$classpath:}$1"; shift
  done
  shift
  local package="$WORK/$app-$feature"
  "$PACK" build --stub "$STUB" --name "$app" --main "$main" --jvm-option -Djava.awt.headless=true \
    --jvm-option "$LOG_OPTION" "${packed[@]}" --out "$package" >/dev/null || die "carrier-pack failed for $app"
  # The first start records the class list and leaves the archive to a detached run: later
  # starts are measured once the VM takes the main class from it.
  local tries=0
  until rm -f "$WORK"/logs/*; "$package" "$@" >/dev/null 2>&1 &&
      grep -qx "\[[0-9]*ns\]\[class,load *\] $main source: shared objects file.*" "$WORK"/logs/*; do
    ((++tries < 30)) || die "the archive of $app never took its main class"
    sleep 1
  done
  "$ROOT/bench/phases.py" "$ROUNDS" "$LOG" "$WORK/one.tsv" \
    -- java "$main" "$JAVA" -Djava.awt.headless=true "$LOG_OPTION" -cp "$classpath" "$main" "$@" \
    -- packed "$main" "$package" "$@" || die "timing $app failed"
  sed "s/^/$feature\t$app\t/" "$WORK/one.tsv" >>"$RESULTS"
}

for jdk in "$@"; do
  JAVA="$jdk/bin/java"
  [ -x "$JAVA" ] || { echo "no $JAVA: left out"; continue; }
  export JAVA_HOME="$jdk"
  feature="$("$ROOT/bench/java_feature.sh" "$JAVA")"
  echo "Java $feature ($jdk): $ROUNDS rounds"
  measure hello hello.Main "$JAR" -- Bench
  ((${#fop[@]} == 0)) || measure fop org.apache.fop.cli.Main "${fop[@]}" -- -fo "$ROOT/tests/compat/inputs/doc.fo" -pdf "$WORK/fop.pdf"
done
echo "$ROUNDS" >"$OUT/phases.rounds"
column -t -s $'\t' "$RESULTS"
{
  echo "| Java | application | command | before the VM | VM creation | to main | application | exit | total ms | classes (from the archive) |"
  echo "|---|---|---|---:|---:|---:|---:|---:|---:|---:|"
  awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %d (%d) |\n", $1, $2,
                   $3 == "java" ? "`java -cp`" : "packed, extracted", $4, $5, $6, $7, $8, $9, $10, $11 }' "$RESULTS"
  if awk -F'\t' '$6 == "-" || $7 == "-" { found = 1 } END { exit !found }' "$RESULTS"; then
    printf '\n"-": the main class, which marks the end of that phase, was loaded while the VM was created,\n'
    printf 'linked ahead of time from the archive; the next figure holds it.\n'
  fi
} >"$OUT/phases.md"
