#!/usr/bin/env bash
# Builds the jars of the class path test application into OUT:
#   loader-main.jar   loader.Main, its manifest names loader-extra.jar on its Class-Path; both.Twice "main"
#   loader-a.jar      shared.Which "a"
#   loader-b.jar      shared.Which "b" and a provider of loader.Service, signed
#   loader-extra.jar  extra.Extra, reached only through Class-Path; both.Twice "extra"
#   loader-mr.jar     a multi-release jar: mr.Version and mr.txt, with versions 9, 11 and 99
# usage: build.sh JAVAC JAR SRC OUT
set -euo pipefail
javac="$1" jar="$2" src="$3" out="$4"
work="$out/loader-build"
rm -rf "$work"
mkdir -p "$work"
cp -r "$src/main" "$src/a" "$src/b" "$src/extra" "$src/mr" "$work/"
old8=(--release 8 -Xlint:all -Xlint:-options -encoding UTF-8)
"$javac" "${old8[@]}" -d "$work/main" "$src"/main/loader/*.java "$src/main/both/Twice.java"
"$javac" "${old8[@]}" -d "$work/a" "$src/a/shared/Which.java"
"$javac" "${old8[@]}" -cp "$work/main" -d "$work/b" "$src/b/shared/Which.java" "$src/b/loader/impl/BService.java"
"$javac" "${old8[@]}" -d "$work/extra" "$src/extra/extra/Extra.java" "$src/extra/both/Twice.java"
"$javac" "${old8[@]}" -d "$work/mr" "$src/mr/mr/Version.java"
mkdir -p "$work/mr/META-INF/versions/11"
"$javac" --release 11 -encoding UTF-8 -d "$work/mr/META-INF/versions/11" "$src/mr/v11/mr/Version.java"
find "$work" -name '*.java' -delete
rm -rf "$work/mr/v11"
rm -f "$out"/loader-*.jar
"$jar" cfm "$out/loader-main.jar" "$src/main.manifest" -C "$work/main" .
"$jar" cf "$out/loader-a.jar" -C "$work/a" .
"$jar" cf "$out/loader-b.jar" -C "$work/b" .
# A signed jar must load as it does under java, extracted or embedded.
bin="$(dirname "$(readlink -f "$javac")")"
"$bin/keytool" -genkeypair -keystore "$work/keys" -storepass carrier -keypass carrier -alias test \
  -dname CN=carrier-test -keyalg RSA -keysize 2048 -validity 3650 >/dev/null 2>&1
"$bin/jarsigner" -keystore "$work/keys" -storepass carrier "$out/loader-b.jar" test >/dev/null
"$jar" cf "$out/loader-extra.jar" -C "$work/extra" .
"$jar" cfm "$out/loader-mr.jar" "$src/mr.manifest" -C "$work/mr" .
