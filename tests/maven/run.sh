#!/usr/bin/env bash
# The Maven plugin under real Maven: builds and installs it into a local repository of the build
# folder, then builds the sample project (tests/maven/sample: an application module depending on a
# library module and on commons-text from Maven Central) with it.
#
# usage: run.sh BUILD_DIR WINDOWS_X64_CARRIER_PACK_EXE CASE
# Cases:
#   plugin          build the plugin around the linux-x64 and windows-x64 carrier-pack and install it
#   sample          mvn install: Linux and Windows executables written, attached and installed; the
#                   Linux one runs, the Windows one is read back with carrier-pack inspect;
#                   the oldest Java is taken from the class files, with no warning
#   help            mvn carrier:help lists the goal and its settings
#   missing-main    a jar without Main-Class and no <mainClass>: the build fails and says what to set
#   unknown-main    a <mainClass> that is in no jar: carrier-pack's error as one [ERROR] line, in the
#                   words of the plugin's settings
#   example         examples/maven, copied, builds and its executable runs
#   again           a second build packs nothing; a changed setting packs again; <noCheck>
#   spring-boot     a Spring Boot application (tests/springboot/app) repackaged by Spring Boot's
#                   plugin and then packed: carrier-pack lays the jar out, the executable runs
#   unknown-target  a target carrier-pack does not know: its error as one [ERROR] line
#   skip            -Dcarrier.skip=true: no executable, the build passes
#   wine            the sample's Windows executable under Wine with the fake VM (no Windows Java
#                   runtime is installed under Wine here): the launcher reads the package Maven
#                   made, writes its jars and boots the main class with the pom's default arguments
#   noexec-tmp      the temporary folder on a file system mounted noexec (as root, which may mount
#                   one): the carried carrier-pack runs from a folder under target/ instead
#   other-host      a build host the plugin carries no carrier-pack for (os.arch riscv64): the build
#                   fails naming the host; with <carrierPack> naming one it passes
set -uo pipefail

build="$(cd "$1" && pwd)"
windows_pack="$2"
case_name="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
pack="$build/src/pack/carrier-pack"
work="$build/maven"
repo="$work/repo"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_line() { # LOG REGEX WHAT
  grep -qE -- "$2" "$1" || fail "$3: no line matching /$2/ in $1"
}

version="$("$pack" --version | head -1 | awk '{print $2}')"
# Short builds: the JIT's first tier alone and the serial collector take about 40 % off each run.
export MAVEN_OPTS="${MAVEN_OPTS:-} -XX:TieredStopAtLevel=1 -XX:+UseSerialGC"

# Runs Maven on a fresh copy of the sample in cases/CASE; the log is cases/CASE.log (or
# cases/CASE-RUN.log with RUN set).
run_sample_maven() {
  local dir="$work/cases/$case_name"
  local log="$dir${RUN:+-$RUN}.log"
  rm -rf "$dir" "$log"
  mkdir -p "$work/cases"
  cp -r "$here/sample" "$dir"
  if [ -n "${EDIT:-}" ]; then sed -i "$EDIT" "$dir/app/pom.xml"; fi
  (cd "$dir" && mvn -B -ntp -C -Dstyle.color=never -Dmaven.repo.local="$repo" -Dcarrier.version="$version" "$@") >"$log" 2>&1
  local status=$?
  echo "mvn $* -> exit $status (log: $log)"
  return "$status"
}

# The [ERROR] lines of a failed build that carry carrier-pack's own words.
check_one_error() { # LOG TARGET REGEX
  local lines
  lines="$(grep -cE "^\[ERROR\] carrier-pack $2: " "$1")"
  [ "$lines" = 1 ] || fail "expected one [ERROR] line from carrier-pack for $2, found $lines"
  expect_line "$1" "^\[ERROR\] carrier-pack $2: .*$3" "carrier-pack's error"
  expect_line "$1" "BUILD FAILURE" "the build's end"
}

case "$case_name" in
  plugin)
    rm -rf "$work/plugin"
    mkdir -p "$work"
    "$root/maven-plugin/build.sh" "$work/plugin" "$repo" "$pack" "$windows_pack" >"$work/plugin.log" 2>&1 ||
      { tail -40 "$work/plugin.log"; fail "the plugin did not build (log: $work/plugin.log)"; }
    jar="$repo/dev/carrier/carrier-maven-plugin/$version/carrier-maven-plugin-$version.jar"
    if [ -f "$jar" ]; then
      listing="$(jar tf "$jar")"
      for entry in dev/carrier/maven/bin/linux-x64/carrier-pack dev/carrier/maven/bin/windows-x64/carrier-pack.exe \
        META-INF/maven/plugin.xml dev/carrier/maven/HelpMojo.class; do
        grep -qx "$entry" <<<"$listing" || fail "$entry is not in the plugin jar"
      done
      unpacked="$work/plugin/unpacked"
      rm -rf "$unpacked" && mkdir -p "$unpacked"
      (cd "$unpacked" && jar xf "$jar" dev/carrier/maven/bin)
      cmp -s "$unpacked/dev/carrier/maven/bin/linux-x64/carrier-pack" "$pack" ||
        fail "the jar's linux-x64 carrier-pack is not the one built"
      cmp -s "$unpacked/dev/carrier/maven/bin/windows-x64/carrier-pack.exe" "$windows_pack" ||
        fail "the jar's windows-x64 carrier-pack is not the one built"
      grep -q "<version>$version</version>" "${jar%.jar}.pom" || fail "the installed pom does not name version $version"
    else
      fail "$jar was not installed"
    fi
    ;;

  sample)
    run_sample_maven install || fail "the sample did not build"
    log="$work/cases/sample.log"
    target="$work/cases/sample/app/target"
    linux="$target/app-1.4-SNAPSHOT-linux-x64"
    windows="$target/app-1.4-SNAPSHOT-windows-x64.exe"
    # The oldest Java comes from the class files (release 11), not from an option: no warning.
    ! grep -qE "^\[WARNING\] carrier-pack linux-x64: .*--min-java" "$log" || fail "a --min-java warning: $(grep -- --min-java "$log")"
    installed="$repo/com/example/sample/app/1.4-SNAPSHOT"
    for f in app-1.4-SNAPSHOT-linux-x64.bin app-1.4-SNAPSHOT-windows-x64.exe; do
      [ -f "$installed/$f" ] || fail "$f was not installed (not attached?)"
    done
    if [ -x "$linux" ]; then
      out="$(cd /tmp && "$linux" one "two words" 2>&1)"
      status=$?
      # The embedded commons-lang3 comes from the user's application cache as a file of the class
      # path, after the three items ("embedorder=3"), under its own file name.
      expected="Hello, Maven Users!
reversed: reirrac
mode: packed
args: one|two words
jars: app-1.4-SNAPSHOT.jar greeting-1.4-SNAPSHOT.jar commons-text-1.12.0.jar commons-lang3-3.14.0.jar"
      [ "$status" = 0 ] || fail "the Linux executable ended with status $status"
      [ "$out" = "$expected" ] || fail "the Linux executable printed:
$out
expected:
$expected"
      # Without arguments it gets those of the pom.
      out="$(cd /tmp && "$linux" 2>&1 | grep '^args: ')"
      [ "$out" = "args: --from-pom|two words" ] || fail "without arguments the Linux executable printed '$out'"
    else
      fail "no Linux executable at $linux"
    fi
    if [ -f "$windows" ]; then
      info="$("$pack" inspect "$windows" 2>&1)" || fail "carrier-pack inspect refused the Windows executable"
      for want in "windows: x64, console subsystem" "CompanyName: Example Ltd" "FileVersion: 1.4-SNAPSHOT" "file 1.4.0.0" \
        "ProductName: Sample App" "LegalCopyright: (c) 2026 Example Ltd" "main=com.example.app.Main" \
        "jars=app-1.4-SNAPSHOT.jar;lib/greeting-1.4-SNAPSHOT.jar;lib/commons-text-1.12.0.jar" "embedorder=3" \
        "minver=11" "jop=-Dsample.mode=packed" "package ok"; do
        grep -qF -- "$want" <<<"$info" || fail "inspect of the Windows executable lacks '$want':
$info"
      done
      [ "$(grep -c ': Z at ' <<<"$info")" = 1 ] || fail "commons-lang3 is not the one embedded jar"
    else
      fail "no Windows executable at $windows"
    fi
    ;;

  help)
    run_sample_maven -f app/pom.xml carrier:help -Ddetail || fail "mvn carrier:help failed"
    log="$work/cases/help.log"
    expect_line "$log" "^carrier:pack" "the pack goal"
    for parameter in targets name mainClass layout embedded extracted icon appVersion vendor description copyright \
      minJava maxJava jvmOptions arguments console downloadUrl jlink jlinkOptions jlinkJdk runtime executionLevel skip \
      carrierPack noCheck; do
      expect_line "$log" "^    $parameter( |\$)" "the setting $parameter"
    done
    ;;

  missing-main)
    # The library module has no Main-Class; the goal is named on the command line.
    run_sample_maven -pl greeting package "dev.carrier:carrier-maven-plugin:$version:pack" &&
      fail "the build passed without a main class"
    log="$work/cases/missing-main.log"
    expect_line "$log" "^\[ERROR\] .*no main class: set <mainClass> .*Main-Class in the manifest of greeting-1.4-SNAPSHOT.jar" \
      "the plugin's error"
    ;;

  unknown-main)
    run_sample_maven package -Dcarrier.mainClass=com.example.app.Nowhere && fail "the build passed"
    check_one_error "$work/cases/unknown-main.log" linux-x64 "com\.example\.app\.Nowhere.*<mainClass>.*<noCheck>"
    ! grep -qE "^\[ERROR\] carrier-pack .*--(main|no-check)" "$work/cases/unknown-main.log" ||
      fail "the error names carrier-pack's command-line options"
    ;;

  example)
    # examples/maven as a user copies it: its own folder, the plugin version it names.
    [ "$(sed -n 's|.*<carrier.version>\(.*\)</carrier.version>.*|\1|p' "$root/examples/maven/pom.xml")" = "$version" ] ||
      fail "examples/maven/pom.xml names another plugin version than $version"
    dir="$work/cases/example"
    rm -rf "$dir" && mkdir -p "$work/cases" && cp -r "$root/examples/maven" "$dir"
    (cd "$dir" && mvn -B -ntp -C -Dstyle.color=never -Dmaven.repo.local="$repo" package) >"$dir.log" 2>&1 ||
      fail "the example did not build (log: $dir.log)"
    out="$(cd /tmp && "$dir/target/hello-1.0-linux-x64" carrier users 2>&1)"
    [ "$out" = "Hello, Carrier users!" ] || fail "the example's executable printed '$out'"
    info="$("$pack" inspect "$dir/target/hello-1.0-linux-x64" 2>&1)"
    grep -qF "minver=11" <<<"$info" || fail "the example's minver is not 11: $info"
    ;;

  spring-boot)
    # The Spring Boot application of tests/springboot with the plugin after spring-boot-maven-plugin:
    # the repackaged jar goes to carrier-pack as the main jar, its libraries come from inside it
    # (not again from Maven), and the executable runs the application.
    dir="$work/cases/spring-boot"
    rm -rf "$dir" && mkdir -p "$work/cases" && cp -r "$root/tests/springboot/app" "$dir" && rm -rf "$dir/target"
    plugin="<plugin><groupId>dev.carrier</groupId><artifactId>carrier-maven-plugin</artifactId><version>$version</version>"
    plugin+="<executions><execution><goals><goal>pack</goal></goals><configuration><targets><target>linux-x64</target>"
    plugin+="</targets></configuration></execution></executions></plugin>"
    sed -i "s|</plugins>|$plugin</plugins>|" "$dir/pom.xml"
    (cd "$dir" && mvn -B -ntp -C -Dstyle.color=never -Dmaven.repo.local="$repo" package) >"$dir.log" 2>&1 ||
      fail "the Spring Boot application did not build (log: $dir.log)"
    expect_line "$dir.log" "^\[INFO\] Spring Boot jar .*bootdemo.jar: laid out for the application class loader" \
      "carrier-pack's word on the Spring Boot jar"
    out="$(cd /tmp && "$dir/target/bootdemo-linux-x64" --spring.profiles.active=loud 2>&1)"
    grep -qx "HELLO from Greeter" <<<"$out" || fail "the Spring Boot executable printed: $out"
    info="$("$pack" inspect "$dir/target/bootdemo-linux-x64" 2>&1)"
    grep -qE "jars=bootdemo.jar;lib/commons-logging-1.3.6.jar;.*lib/spring-boot-4.0.5.jar;" <<<"$info" ||
      fail "the executable's class path is not the laid-out jar's: $info"
    grep -qF "main=dev.carrier.bootdemo.BootDemoApplication" <<<"$info" || fail "the main class is not Start-Class: $info"
    ;;

  again)
    # A second build with nothing changed leaves the executables as they are; a changed setting
    # packs again, and <noCheck> packs a main class that is in no jar.
    run_sample_maven package || fail "the sample did not build"
    dir="$work/cases/again"
    again() { (cd "$dir" && mvn -B -ntp -C -Dstyle.color=never -Dmaven.repo.local="$repo" -Dcarrier.version="$version" "$@"); }
    again package >"$dir-2.log" 2>&1 || fail "the second build failed (log: $dir-2.log)"
    expect_line "$dir-2.log" "^\[INFO\] app-1.4-SNAPSHOT-linux-x64 is up to date" "the up-to-date notice"
    ! grep -q "Packing app-1.4-SNAPSHOT-linux-x64" "$dir-2.log" || fail "the second build packed again"
    again package -Dcarrier.mainClass=com.example.app.Nowhere -Dcarrier.noCheck=true >"$dir-3.log" 2>&1 ||
      fail "the build with <noCheck> failed (log: $dir-3.log)"
    expect_line "$dir-3.log" "Packing app-1.4-SNAPSHOT-linux-x64" "packing again for a changed setting"
    info="$("$pack" inspect "$dir/app/target/app-1.4-SNAPSHOT-linux-x64" 2>&1)"
    grep -qF "main=com.example.app.Nowhere" <<<"$info" || fail "the executable was not packed with the new main class"
    ;;

  unknown-target)
    EDIT='s|<target>windows-x64</target>|<target>solaris-sparc</target>|' run_sample_maven package &&
      fail "the build passed"
    check_one_error "$work/cases/unknown-target.log" solaris-sparc "solaris-sparc"
    ;;

  skip)
    run_sample_maven package -Dcarrier.skip=true || fail "the build failed"
    log="$work/cases/skip.log"
    expect_line "$log" "Skipping carrier:pack" "the skip message"
    expect_line "$log" "BUILD SUCCESS" "the build's end"
    found="$(find "$work/cases/skip" -name 'app-*-x64*')"
    [ -z "$found" ] || fail "skip still wrote $found"
    ;;

  wine)
    exe="$work/cases/sample/app/target/app-1.4-SNAPSHOT-windows-x64.exe"
    fake="$(dirname "$windows_pack")/../../tests/fakejvm/carrier_fakejvm.dll"
    wine="${WINE:-/usr/lib/wine/wine64}"
    [ -x "$wine" ] || { echo "no Wine at $wine"; exit 77; }
    [ -f "$exe" ] || { echo "no $exe: the sample case makes it"; exit 1; }
    [ -f "$fake" ] || { echo "no $fake: build the windows-x64 preset"; exit 1; }
    export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY
    record="$work/wine-record.txt"
    rm -f "$record"
    CARRIER_FAKEJVM_RECORD="$record" "$wine" "$exe" "-Q*" "-jvm:Z:$(readlink -f "$fake")" >"$work/wine-out.txt" 2>&1 ||
      fail "the Windows executable ended with status $? under Wine ($(cat "$work/wine-out.txt"))"
    for want in "fakejvm=loaded" "DefineClass=trovalinboot loader=boot bytes=[0-9]+" "option\.[0-9]+=-Dsample\.mode=packed" \
      "bootArgs\.[0-9]+=main=com\.example\.app\.Main.n" "bootArgs\.[0-9]+=--from-pom" "bootArgs\.[0-9]+=two words" \
      "classPath\.1\.size=[1-9]" "classPath\.3\.size=251227" "boot\.result=null"; do
      grep -qE "^$want" "$record" 2>/dev/null || fail "the fake VM's record lacks /$want/ (record: $record)"
    done
    ;;

  noexec-tmp)
    [ "$(id -u)" = 0 ] || { echo "needs root, to mount a file system noexec"; exit 77; }
    tmp="$work/noexec-tmp"
    mkdir -p "$tmp"
    mount -t tmpfs -o noexec,size=64m tmpfs "$tmp" || { echo "cannot mount a tmpfs here"; exit 77; }
    trap 'umount "$tmp"' EXIT
    MAVEN_OPTS="$MAVEN_OPTS -Djava.io.tmpdir=$tmp" run_sample_maven package || fail "the build failed"
    log="$work/cases/noexec-tmp.log"
    expect_line "$log" "BUILD SUCCESS" "the build's end"
    [ -x "$work/cases/noexec-tmp/app/target/app-1.4-SNAPSHOT-linux-x64" ] || fail "no Linux executable"
    [ -z "$(ls -A "$tmp")" ] || fail "left in the temporary folder: $(ls -A "$tmp")"
    [ -z "$(find "$work/cases/noexec-tmp/app/target" -maxdepth 1 -name 'carrier-maven-*')" ] ||
      fail "the fallback folder under target/ stays"
    ;;

  other-host)
    MAVEN_OPTS="$MAVEN_OPTS -Dos.arch=riscv64" RUN=carried run_sample_maven package && fail "the build passed"
    log="$work/cases/other-host-carried.log"
    expect_line "$log" "^\[ERROR\] .*carries carrier-pack for linux-x64, linux-arm64 and windows-x64 build hosts; this host is Linux riscv64" \
      "the plugin's error"
    MAVEN_OPTS="$MAVEN_OPTS -Dos.arch=riscv64" RUN=named run_sample_maven package -Dcarrier.pack="$pack" ||
      fail "the build failed with carrierPack"
    [ -f "$work/cases/other-host/app/target/app-1.4-SNAPSHOT-windows-x64.exe" ] ||
      fail "no Windows executable with carrierPack"
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

if ((failures)); then
  echo "$case_name: $failures failure(s)"
  exit 1
fi
echo "$case_name: ok"
