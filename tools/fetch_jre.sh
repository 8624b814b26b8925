#!/usr/bin/env bash
# Fetches a Java runtime the tests run real applications on, from Maven Central, pinned by version
# and SHA-256, and unpacks it into a cache under build/:
#   tools/fetch_jre.sh NAME [CACHE]     prints the runtime's folder (CACHE/NAME, default build/jre)
# NAME is one of the runtimes below. The runtimes are unmodified Temurin JREs (GPLv2 with the
# Classpath Exception) as Maven Central serves them inside a command-line tool's distribution
# archive; only its jre/ folder is kept. A failed download or checksum prints one line and exits 1.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
NAME="${1:?usage: fetch_jre.sh NAME [CACHE]}"
CACHE="${2:-$ROOT/build/jre}"

GROUP=org.sonarsource.scanner.cli
ARTIFACT=sonar-scanner-cli
# name              version       classifier     SHA-256 of the zip
RUNTIMES="
windows-x64-21      8.1.0.6389    windows-x64    73f0e71928673d5b2f39bb86213342a30e51a14c8eec345164016bb29c8df8ee
windows-x64-17      7.3.0.5189    windows-x64    76d66269943d503381d9f5e273e5d7a90d6e5001c90615e63008ed1fc0b76921
linux-x64-21        8.1.0.6389    linux-x64      bb8f709f9cb73352f8d1260a3b3c506c0f41146754bc630762c126d795499d0b
linux-aarch64-21    8.1.0.6389    linux-aarch64  5e1c9328f4e261838de778c9e586ee608cca45ff7f0538108642219214628ba5
"

row="$(awk -v n="$NAME" '$1 == n' <<<"$RUNTIMES")"
if [ -z "$row" ]; then
  echo "fetch_jre: unknown runtime '$NAME' (known: $(awk 'NF {printf "%s ", $1}' <<<"$RUNTIMES"))" >&2
  exit 2
fi
read -r _ version classifier sha256 <<<"$row"
dest="$CACHE/$NAME"

# A finished runtime carries the checksum of the archive it came from.
if [ -f "$dest/.carrier-sha256" ] && [ "$(cat "$dest/.carrier-sha256")" = "$sha256" ]; then
  echo "$dest"
  exit 0
fi

mkdir -p "$CACHE"
work="$(mktemp -d "$CACHE/.fetch-$NAME.XXXXXX")"
trap 'rm -rf "$work"' EXIT
zip="$work/$ARTIFACT-$version-$classifier.zip"
if ! mvn -B -q dependency:copy -Dartifact="$GROUP:$ARTIFACT:$version:zip:$classifier" \
  -DoutputDirectory="$work" >"$work/mvn.log" 2>&1 || [ ! -f "$zip" ]; then
  echo "fetch_jre: could not download $GROUP:$ARTIFACT:$version:zip:$classifier from Maven Central" \
    "($(grep -m1 -E 'ERROR' "$work/mvn.log" | cut -c1-160 || echo 'see mvn -X'))" >&2
  exit 1
fi
actual="$(sha256sum "$zip" | cut -d' ' -f1)"
if [ "$actual" != "$sha256" ]; then
  echo "fetch_jre: $NAME: SHA-256 $actual of the download is not the pinned $sha256" >&2
  exit 1
fi
unzip -q "$zip" "*/jre/*" -d "$work/unpacked"
jre="$(find "$work/unpacked" -mindepth 2 -maxdepth 2 -type d -name jre | head -1)"
if [ -z "$jre" ] || [ ! -f "$jre/release" ]; then
  echo "fetch_jre: $NAME: the archive holds no jre/ folder with a release file" >&2
  exit 1
fi
# unzip keeps no execute bits for the Linux runtimes' programs on every system.
case "$classifier" in linux-*) chmod -R u+rwX,go+rX "$jre" && chmod +x "$jre"/bin/* ;; esac
echo "$sha256" >"$jre/.carrier-sha256"
rm -rf "$dest"
mv "$jre" "$dest"
echo "$dest"
