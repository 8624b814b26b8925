#!/usr/bin/env bash
# Builds the Spring Boot test application (app/: spring-boot-starter and spring-boot-maven-plugin,
# their versions pinned by the parent pom) with Maven into an executable jar, once, and caches it
# under build/ by the SHA-256 of its sources:
#   tests/springboot/build_app.sh [CACHE]    prints the jar's path (CACHE default build/springboot)
# Maven takes what it needs from Maven Central into CACHE/repo. Every library the jar carries must
# have the SHA-256 libs.sha256 pins. A failed build or checksum prints one line and exits 1.
set -euo pipefail
export LC_ALL=C  # the order of the checksum list

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cache="${1:-$root/build/springboot}"

key="$(cd "$here" && find app libs.sha256 build_app.sh -type f ! -path 'app/target/*' | LC_ALL=C sort |
  xargs sha256sum | sha256sum | cut -c1-16)"
jar="$cache/bootdemo-$key/bootdemo.jar"
if [ -f "$jar" ]; then
  echo "$jar"
  exit 0
fi

mkdir -p "$cache"
work="$(mktemp -d "$cache/.build-$key.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp -r "$here/app" "$work/app"
rm -rf "$work/app/target"
if ! (cd "$work/app" && mvn -B -ntp -q -Dstyle.color=never -Dmaven.repo.local="$cache/repo" package) \
  >"$work/mvn.log" 2>&1; then
  echo "build_app: Maven could not build the Spring Boot application" \
    "($(grep -m1 -E 'ERROR' "$work/mvn.log" | cut -c1-160 || echo "see $work/mvn.log"))" >&2
  exit 1
fi
built="$work/app/target/bootdemo.jar"
mkdir -p "$work/libs"
(cd "$work/libs" && unzip -q "$built" 'BOOT-INF/lib/*')
if ! actual="$(cd "$work/libs/BOOT-INF/lib" && sha256sum *.jar)" || [ "$actual" != "$(cat "$here/libs.sha256")" ]; then
  echo "build_app: the libraries of the built jar are not those libs.sha256 pins:" \
    "$(diff <(echo "$actual") "$here/libs.sha256" | grep -m1 '^[<>]' || true)" >&2
  exit 1
fi
mkdir -p "$work/done"
mv "$built" "$work/done/bootdemo.jar"
# Another build of the same sources may have finished first: its jar is the same.
mv -T "$work/done" "$cache/bootdemo-$key" 2>/dev/null || [ -f "$jar" ] || { echo "build_app: cannot write $jar" >&2; exit 1; }
echo "$jar"
