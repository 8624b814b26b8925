#!/usr/bin/env bash
# Compatibility suite: real open-source Java applications from Debian's archive run under
# `java -cp` and packed by carrier-pack in three layouts (all jars extracted, all embedded, main
# jar extracted with its dependencies embedded). Standard output, standard error, exit status
# and the files a run writes must agree with the `java -cp` run.
#
# usage: compat.sh BUILD_DIR CASE [TARGET]
# Cases: sqlite, fop-version, fop-svg, batik-css, batik-heap, jython, junit (see the table below).
# TARGET is linux-x64 (the default: Debian's JDK) or windows-x64: console executables for Windows
# under Wine, next to `java.exe -cp` of the Temurin JRE for Windows they run on (see
# wine_java.sh); the sqlite case, whose JDBC driver loads Debian's JNI library, is Linux's alone.
set -uo pipefail

build="$(cd "$1" && pwd)"
case_name="$2"
target="${3:-linux-x64}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
share=/usr/share/java

# COMPAT_JAVA runs the suite on another JDK than the machine's own.
java_bin="$(readlink -f "${COMPAT_JAVA:-/usr/bin/java}")"
jdk="${java_bin%/bin/java}"
pack="$build/src/pack/carrier-pack"
stub="$build/carrier-launcher"

# Applications: jars in class path order (the main jar first), main class, VM options.
app_jars() {
  case "$1" in
    sqlline) echo "sqlline jline sqlite-jdbc" ;;
    fop) echo "fop batik-all xmlgraphics-commons commons-io commons-logging xml-apis xml-apis-ext fontbox2" ;;
    batik) echo "batik-all xmlgraphics-commons commons-io commons-logging xml-apis-ext" ;;
    # Jython's manifest Class-Path names its own dependencies in /usr/share/java.
    jython) echo "jython" ;;
    # The application is the test suite (compat-tests.jar, built here from junit/); the JUnit
    # console launcher finds its test classes by listing the package folder it is given.
    junit) echo "compat-tests junit-platform-console-standalone" ;;
  esac
}
app_main() {
  case "$1" in
    sqlline) echo sqlline.SqlLine ;;
    fop) echo org.apache.fop.cli.Main ;;
    batik) echo org.apache.batik.apps.rasterizer.Main ;;
    jython) echo org.python.util.jython ;;
    junit) echo org.junit.platform.console.ConsoleLauncher ;;
  esac
}
# The options of Debian's own start scripts for these programs.
app_options() {
  case "$1" in
    sqlline) ;;
    fop)
      echo "-Djava.awt.headless=true -Dorg.apache.commons.logging.Log=org.apache.commons.logging.impl.SimpleLog"
      echo "-Dorg.apache.commons.logging.simplelog.defaultlog=INFO"
      ;;
    batik) echo "-Djava.awt.headless=true" ;;
    jython) echo "-Dpython.home=/usr/share/jython -Dpython.console=org.python.util.JLineConsole" ;;
  esac
}

# Cases: application | arguments | standard input (a file of inputs/ or empty) | files written
#   sqlite       a JDBC driver found by DriverManager through its ServiceLoader entry; its JNI
#                library from the system's folder; jline reached through the manifest Class-Path;
#                sqlline's version from its manifest
#   fop-version  the version FOP reads from its manifest
#   fop-svg      XSL-FO with an SVG drawing to an area tree: service providers of FOP and
#                xmlgraphics-commons, XML event models parsed from resource URLs given as text
#   batik-css    SVG with a style sheet to PNG: Batik's user agent style sheet is parsed from its
#                resource URL re-read from text
#   batik-heap   the same drawing at 6000x6000 pixels, which needs more than 256 MB of heap
#   jython       a Python script: Jython finds its own jar through the URL of one of its classes
#                and imports the standard library from inside that jar
#   junit        JUnit's console launcher runs the tests of a package, which it finds by looking
#                the package's folder up with getResources and listing what it finds there
#
# A case may name layouts in which it is known to differ from java -cp ("differs"), each for a
# reason docs/reference.md gives; there carrier-pack must have warned of the jar, and the run must
# still differ (a case that has come to agree is reported, so that the documentation can be corrected).
differs=""
case "$case_name" in
  sqlite) app=sqlline args="-u jdbc:sqlite:db.sqlite -n x -p x --outputformat=csv" input=script.sql files="db.sqlite" ;;
  fop-version) app=fop args="-version" input="" files="" ;;
  fop-svg) app=fop args="-fo doc.fo -at area.xml" input="" files="area.xml" ;;
  batik-css) app=batik args="-scriptSecurityOff -w 200 -h 200 pic.svg -d out.png" input="" files="out.png" ;;
  batik-heap) app=batik args="-scriptSecurityOff -w 6000 -h 6000 pic.svg -d big.png" input="" files="big.png" ;;
  jython) app=jython args="script.py" input="" files="" ;;
  junit)
    app=junit input="" files=""
    args="--disable-banner --disable-ansi-colors --details=tree --select-package compat.plugins"
    ;;
  *) echo "unknown case '$case_name'" >&2; exit 2 ;;
esac

# What differs between the targets: the VM and the names it reads paths by, the kind of
# executable, and the per-user cache the packages keep their jars and class-data archive in.
case "$target" in
  linux-x64)
    work="$build/tests/compat/$case_name"
    java=("$jdk/bin/java")
    runtime_home="$jdk"
    pack_target=(--stub "$stub")
    exe=app
    runner=()
    vmpath() { printf '%s' "$1"; }
    list=":"
    filter_err() { cat; }
    # The cache is the case's own (XDG_CACHE_HOME), new with its work folder.
    prepare_runs() { :; }
    # Until the first start's archive is in place (or a minute has passed).
    settle() {
      for _ in $(seq 120); do
        [ -n "$(find "$work/cache" -name '*.ok' -newer "$1" 2>/dev/null)" ] && return
        sleep 0.5
      done
    }
    ;;
  windows-x64)
    if [ "$case_name" = sqlite ]; then
      echo "sqlite runs on linux-x64 alone: its JDBC driver loads Debian's JNI library" >&2
      exit 2
    fi
    . "$here/wine_java.sh" "$(cd "$here/../.." && pwd)" || exit $?
    work="$build/tests/compat/windows-x64/$case_name"
    java=("$WINE" "$WIN_JRE/bin/java.exe")
    runtime_home="$(winpath "$WIN_JRE")"
    pack_target=(--target windows-x64 --console)
    exe=app.exe
    runner=("$WINE")
    vmpath() { winpath "$1"; }
    list=";"
    filter_err() { drop_wine_noise; }
    # The cache is the Wine user's (%LOCALAPPDATA%, which Wine sets itself): a first start
    # needs the folders of earlier runs of the application gone, found by the jars they hold.
    prepare_runs() {
      local cached j
      wine_temp "$work/temp" || exit 1
      for cached in "$WINEPREFIX"/drive_c/users/*/AppData/Local/carrier/apps/*/{files,embedded}/*.jar; do
        [ -f "$cached" ] || continue
        for j in "${jars[@]}"; do
          if [ "$(stat -c %s "$cached")" = "$(stat -c %s "$work/jars/$j.jar")" ] &&
            cmp -s "$cached" "$work/jars/$j.jar"; then
            rm -rf "${cached%/*/*}"
            break
          fi
        done
      done
    }
    # Until the first start's own background runs (the archive, the clean-up) have ended, as
    # Wine lists them by their Windows command lines (or two minutes have passed).
    settle() {
      local started running
      started="$(winpath "$1") -"
      for _ in $(seq 240); do
        running="$(ps -wweo args=)"  # read whole first: a grep running meanwhile would list the name
        grep -qF -- "$started" <<<"$running" || return
        sleep 0.5
      done
    }
    ;;
  *) echo "unknown target '$target'" >&2; exit 2 ;;
esac
rm -rf "$work"
mkdir -p "$work/jars"
read -r -a jars <<<"$(app_jars "$app")"
read -r -a options <<<"$(app_options "$app" | tr '\n' ' ')"
main="$(app_main "$app")"
read -r -a arguments <<<"$args"

# The jars under their plain names in one folder, as Debian installs them; a manifest Class-Path
# such as sqlline's "jline.jar" then means the same file under java and packed.
classpath=""
if [ "$app" = junit ]; then
  mkdir -p "$work/tests-classes"
  "$jdk/bin/javac" -d "$work/tests-classes" -cp "$share/junit-jupiter-api.jar:$share/apiguardian-api.jar" \
    "$here/junit/compat/plugins/GreetingTest.java" || exit 1
  "$jdk/bin/jar" cf "$work/jars/compat-tests.jar" -C "$work/tests-classes" . || exit 1
fi
for j in "${jars[@]}"; do
  if [ -f "$work/jars/$j.jar" ]; then
    classpath="${classpath:+$classpath$list}$(vmpath "$work/jars/$j.jar")"
    continue
  fi
  if [ ! -f "$share/$j.jar" ]; then
    echo "missing $share/$j.jar: run ./dev test (or install the packages in its PACKAGES)" >&2
    exit 1
  fi
  cp "$(readlink -f "$share/$j.jar")" "$work/jars/$j.jar"
  classpath="${classpath:+$classpath$list}$(vmpath "$work/jars/$j.jar")"
done

# Time figures in the output of a run are not the application's behaviour.
normalize() { sed -E 's/\(([0-9]+\.)?[0-9]+ seconds\)/(N seconds)/g; s/finished after [0-9]+ ms/finished after N ms/' "$1"; }

run_in() { # folder command...
  local dir="$1"
  shift
  mkdir -p "$dir/cwd"
  cp "$here/inputs/"* "$dir/cwd/"
  local stdin=/dev/null
  [ -n "$input" ] && stdin="$dir/cwd/$input"
  (cd "$dir/cwd" && env -u CLASSPATH JAVA_HOME="$runtime_home" CARRIER_JVM_ROOTS="$dir/no-runtimes" \
    XDG_CACHE_HOME="$work/cache" \
    "$@" <"$stdin" >"$dir/out" 2>"$dir/err.raw")
  echo $? >"$dir/status"
  filter_err <"$dir/err.raw" >"$dir/err"
}

prepare_runs
run_in "$work/java" "${java[@]}" "${options[@]}" -cp "$classpath" "$main" "${arguments[@]}"

failed=0
for layout in extracted embedded mixed; do
  dir="$work/$layout"
  mkdir -p "$dir/bin" "$dir/no-runtimes"
  pack_args=(build "${pack_target[@]}" --name "compat $case_name" --main "$main" --out "$dir/bin/$exe")
  for o in "${options[@]}"; do pack_args+=(--jvm-option "$o"); done
  first=1
  for j in "${jars[@]}"; do
    if [ "$layout" = extracted ] || { [ "$layout" = mixed ] && ((first)); }; then
      pack_args+=(--jar "$work/jars/$j.jar")
    else
      pack_args+=(--embed-jar "$work/jars/$j.jar")
    fi
    first=0
  done
  if ! "$pack" "${pack_args[@]}" >"$dir/pack.log" 2>&1; then
    echo "$case_name/$layout: carrier-pack failed"
    cat "$dir/pack.log"
    failed=1
    continue
  fi
  # The first start puts the jars into the application cache; a later one maps the archive of
  # the application's classes made in between: both must agree.
  for start in first later; do
  if [ "$start" = later ]; then
    settle "$dir/bin/$exe"
    dir="$work/$layout/later"
    mkdir -p "$dir"
    cp "$work/$layout/pack.log" "$dir/"
  fi
  run_in "$dir" ${runner[@]+"${runner[@]}"} "$work/$layout/bin/$exe" "${arguments[@]}"

  verdict=agrees
  if [ "$(cat "$dir/status")" != "$(cat "$work/java/status")" ]; then
    echo "$case_name/$layout: exit status $(cat "$dir/status"), java -cp $(cat "$work/java/status")"
    verdict=differs
  fi
  for stream in out err; do
    if ! diff <(normalize "$work/java/$stream") <(normalize "$dir/$stream") >"$dir/$stream.diff"; then
      label="standard output"
      [ "$stream" = err ] && label="standard error"
      echo "$case_name/$layout: $label differs:"
      head -20 "$dir/$stream.diff"
      verdict=differs
    fi
  done
  for f in $files; do
    if [ ! -f "$work/java/cwd/$f" ]; then
      echo "$case_name/$layout: java -cp wrote no $f"
      verdict=differs
    elif ! cmp -s "$work/java/cwd/$f" "$dir/cwd/$f"; then
      echo "$case_name/$layout: $f differs ($(stat -c %s "$dir/cwd/$f" 2>/dev/null || echo no) bytes, java -cp $(stat -c %s "$work/java/cwd/$f"))"
      verdict=differs
    fi
  done
  if [[ " $differs " == *" $layout "* ]]; then
    if [ "$verdict" = agrees ]; then
      echo "$case_name/$layout: agrees, but docs/reference.md lists it as differing: correct docs/reference.md and this case"
      failed=1
    elif ! grep -q "warning: embedded jar .* finds the jar file" "$dir/pack.log"; then
      echo "$case_name/$layout: differs, and carrier-pack did not warn of the jar"
      failed=1
    else
      echo "$case_name/$layout: differs as docs/reference.md says, after carrier-pack's warning (status $(cat "$dir/status"))"
    fi
    continue 2
  fi
  echo "$case_name/$layout ($start start): $verdict (status $(cat "$dir/status"))"
  [ "$verdict" = agrees ] || failed=1
  done
done
exit "$failed"
