#!/usr/bin/env bash
# Packs the hello sample for linux-x64 and windows-x64 and runs the Linux one.
set -euo pipefail
BUILD="${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}"
PACK="$BUILD/linux-x64/src/pack/carrier-pack"
JAR="$BUILD/linux-x64/examples/hello/hello.jar"
OUT="$BUILD/demo"
mkdir -p "$OUT"

"$PACK" build --name Hello --main hello.Main --jar "$JAR" --out "$OUT/hello"
if "$PACK" --version | grep -q 'windows-x64 .*sha256'; then
  "$PACK" build --target windows-x64 --name Hello --main hello.Main --jar "$JAR" --out "$OUT/hello.exe"
fi

echo "packed: $(ls "$OUT" | tr '\n' ' ')"
echo "\$ $OUT/hello Carrier user"
"$OUT/hello" Carrier user
