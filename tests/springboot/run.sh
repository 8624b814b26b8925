#!/usr/bin/env bash
# A real Spring Boot 4 command-line application (app/, built by build_app.sh with Maven) under
# `java -jar` and packed by carrier-pack with --main-jar in its three Spring Boot layouts: extract
# (the default: its classes and libraries as jars of the class path, read by the application class
# loader), embed (the same jars embedded) and jar (kept whole, read by Spring Boot's own loader).
# Standard output, standard error and exit status must agree with `java -jar`, at a first start
# (an empty cache) and at a later one (with the class-data archive made in between).
#
# usage: run.sh BUILD_DIR CASE [JDK]
# JDK is the one both sides run on (default: the system's java); one that is not there skips (77).
# Cases (the arguments the application gets, and what they show):
#   profile   --spring.profiles.active=loud and plain arguments: the profile's properties over the
#             application's, spring.application.name, a bean found by component scanning, a
#             resource of the application's jar, resources found by pattern in it and in the
#             libraries, the arguments, exit status 0
#   exit      exit=3: the status an ExitCodeGenerator gives through SpringApplication.exit
#   throw     a runner that throws: Spring's failure report and the uncaught exception, status 1
#   archive   at a later start the VM takes the application's classes and Spring's from the
#             class-data archive (its class+load log says "shared objects file") in the extract
#             and embed layouts; kept whole, Spring's loader reads them itself
# The one thing that differs by design is the jar Spring's start-up line names as the application's
# (the fat jar under java -jar, the laid-out classes jar in the cache when packed); it is evened out
# with the times and process numbers of the log lines.
set -uo pipefail

build="$(cd "$1" && pwd)"
case_name="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
java_bin="$(readlink -f /usr/bin/java)"
jdk="${3:-${java_bin%/bin/java}}"
if [ ! -x "$jdk/bin/java" ]; then
  echo "no JDK at $jdk" >&2
  exit 77
fi
pack="$build/src/pack/carrier-pack"
stub="$build/carrier-launcher"
work="$build/tests/springboot/$case_name${3:+-$(basename "$jdk")}"

case "$case_name" in
  profile) args="--spring.profiles.active=loud one two" ;;
  exit) args="exit=3" ;;
  throw) args="throw" ;;
  archive) args="--spring.profiles.active=loud" ;;
  *) echo "unknown case '$case_name'" >&2; exit 2 ;;
esac
read -r -a arguments <<<"$args"

app_jar="$("$here/build_app.sh")" || exit 1
rm -rf "$work"
mkdir -p "$work"
cp "$app_jar" "$work/bootdemo.jar"

# The times, process numbers and durations of Spring's log lines; the jars its start-up line and
# the frames of a stack trace name ("spring-boot-4.0.5.jar!/" nested, "spring-boot-4.0.5.jar" laid
# out, as Spring's own extracted form names them); the frames below main (Spring's launcher under
# java -jar, the package's boot class packed) and the count of the frames a cause shares with them.
normalize() {
  sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+(Z|[+-][0-9:]+) +([A-Z]+) +[0-9]+ ---/TIME \2 PID ---/
    s/with PID [0-9]+ \(.* started by/with PID N (JAR started by/
    s/in [0-9.]+ seconds \(process running for [0-9.]+\)/in N seconds (process running for N)/
    s/^(\s+at .*\)) (~?)\[[^]:]*:([^]]*)\]$/\1 \2[JAR:\3]/
    s/^(\s+)\.\.\. [0-9]+ more$/\1... N more/' "$1" |
    awk '/^[ \t]+at .*BootDemoApplication\.main\(/ { print; below = 1; next }
         below && /^[ \t]+at / { next }
         { below = 0; print }'
}

# Every run in one folder: Spring's start-up line names it. The application writes no files.
run_in() { # folder command...
  local dir="$1"
  shift
  mkdir -p "$dir" "$work/cwd"
  (cd "$work/cwd" && env -u CLASSPATH -u JAVA_TOOL_OPTIONS -u _JAVA_OPTIONS JAVA_HOME="$jdk" \
    CARRIER_JVM_ROOTS="$work/no-runtimes" XDG_CACHE_HOME="$work/cache-$layout" "$@" </dev/null >"$dir/out" 2>"$dir/err")
  echo $? >"$dir/status"
}

# Until the first start's archive is in place (or a minute has passed).
settle() {
  for _ in $(seq 120); do
    [ -n "$(find "$work/cache-$layout" -name '*.ok' -newer "$1" 2>/dev/null)" ] && return
    sleep 0.5
  done
}

layout=java
run_in "$work/java" "$jdk/bin/java" -jar "$work/bootdemo.jar" "${arguments[@]}"
# The application itself must have run: its runner's lines, or its failure report.
grep -qE "^name: bootdemo|asked to fail" "$work/java/out" || { echo "java -jar did not run the application:"; cat "$work/java/out" "$work/java/err"; exit 1; }

failed=0
for layout in extract embed jar; do
  dir="$work/$layout"
  mkdir -p "$dir/bin" "$work/no-runtimes"
  # The archive case has the VM log where each class comes from (a file: the output stays java's).
  log_option=()
  [ "$case_name" = archive ] && log_option=(--jvm-option "-Xlog:class+load=info:file=$dir/classes.log")
  if ! "$pack" build --stub "$stub" --main-jar "$work/bootdemo.jar" --spring-boot-layout "$layout" \
    ${log_option[@]+"${log_option[@]}"} --out "$dir/bin/bootdemo" --verbose >"$dir/pack.log" 2>&1; then
    echo "$layout: carrier-pack failed"
    cat "$dir/pack.log"
    failed=1
    continue
  fi
  # carrier-pack says what it did with the jar, and packs what it says.
  case "$layout" in
    extract) expect="laid out for the application class loader.*extracted"; grep -q '^class path: .* -> lib/spring-boot-4' "$dir/pack.log" || { echo "$layout: no lib/ jar on the class path"; failed=1; } ;;
    embed) expect="laid out for the application class loader.*embedded"; grep -q '^embedded jar: .*/spring-boot-4' "$dir/pack.log" || { echo "$layout: no embedded library"; failed=1; } ;;
    jar) expect="kept whole"; grep -q '^class path: .*bootdemo.jar -> bootdemo.jar$' "$dir/pack.log" || { echo "$layout: the jar is not whole on the class path"; failed=1; } ;;
  esac
  grep -qE "^Spring Boot jar .*$expect" "$dir/pack.log" || { echo "$layout: carrier-pack did not say /$expect/:"; cat "$dir/pack.log"; failed=1; }

  for start in first later; do
    [ "$start" = later ] && settle "$dir/bin/bootdemo"
    run="$dir/$start"
    run_in "$run" "$dir/bin/bootdemo" "${arguments[@]}"
    verdict=agrees
    if [ "$(cat "$run/status")" != "$(cat "$work/java/status")" ]; then
      echo "$layout ($start start): exit status $(cat "$run/status"), java -jar $(cat "$work/java/status")"
      verdict=differs
    fi
    for stream in out err; do
      if ! diff <(normalize "$work/java/$stream") <(normalize "$run/$stream") >"$run/$stream.diff"; then
        echo "$layout ($start start): standard $stream differs from java -jar:"
        head -20 "$run/$stream.diff"
        verdict=differs
      fi
    done
    echo "$layout ($start start): $verdict (status $(cat "$run/status"))"
    [ "$verdict" = agrees ] || failed=1
  done

  if [ "$case_name" = archive ]; then
    log="$dir/classes.log"  # of the later start
    for class in dev.carrier.bootdemo.BootDemoApplication org.springframework.boot.SpringApplication; do
      line="$(grep -m1 " $class source: " "$log" 2>/dev/null)"
      if [ -z "$line" ]; then
        echo "$layout: $class was not loaded (log: $log)"
        failed=1
      elif [ "$layout" = jar ]; then
        # Spring's loader defines them from the nested jars; the archive cannot hold them.
        case "$line" in *"shared objects file"*) echo "$layout: $class shared, from a jar kept whole?"; failed=1 ;; esac
      else
        case "$line" in
          *"shared objects file"*) echo "$layout: $class from the archive" ;;
          *) echo "$layout: $class not from the archive: $line"; failed=1 ;;
        esac
      fi
    done
  fi
done
exit "$failed"
