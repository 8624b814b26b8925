#!/usr/bin/env bash
# carrier-pack.exe under Wine: packs the hello sample for Linux and for Windows in one
# command each. Each package must equal, byte for byte, the one the Linux carrier-pack
# makes; the Linux one runs on the real VM, the Windows one under Wine on the fake VM.
#   pack_exe_wine.sh SOURCE_DIR LINUX_BUILD
set -euo pipefail
SOURCE="$1" BUILD="$2"
WIN64="$SOURCE/build/windows-x64"
PACK_EXE="$WIN64/src/pack/carrier-pack.exe"
PACK="$BUILD/src/pack/carrier-pack"
WINE="${WINE:-/usr/lib/wine/wine64}"
[ -x "$WINE" ] || { echo "no Wine at $WINE"; exit 77; }
for f in "$PACK_EXE" "$PACK" "$BUILD/examples/hello/hello.jar" "$WIN64/tests/fakejvm/carrier_fakejvm.dll"; do
  [ -f "$f" ] || { echo "missing $f (build the windows-x64 and linux-x64 presets)"; exit 1; }
done
export WINEPREFIX="${WINEPREFIX:-$SOURCE/build/wineprefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/win/rt" "$WORK/ref"
cp "$BUILD/examples/hello/hello.jar" "$WORK/win/"
cp "$WIN64/tests/fakejvm/carrier_fakejvm.dll" "$WORK/win/rt/jvm.dll"
cd "$WORK/win"

fail() { echo "FAIL: $*"; exit 1; }

# The host's kind is the default target of carrier-pack.exe: windows-x64.
"$WINE" "$PACK_EXE" build --name Hello --main hello.Main --jar hello.jar --private-runtime 'rt\jvm.dll' \
  --out hello.exe >out.txt 2>&1 || { cat out.txt; fail "carrier-pack.exe could not pack hello.exe"; }
"$WINE" "$PACK_EXE" build --target linux-x64 --name Hello --main hello.Main --jar hello.jar --out hello \
  >out.txt 2>&1 || { cat out.txt; fail "carrier-pack.exe could not pack hello for Linux"; }

# The same packages from the Linux carrier-pack.
(cd "$WORK/ref" && cp ../win/hello.jar . &&
  "$PACK" build --target windows-x64 --name Hello --main hello.Main --jar hello.jar --private-runtime 'rt\jvm.dll' \
    --out hello.exe >/dev/null &&
  "$PACK" build --target linux-x64 --name Hello --main hello.Main --jar hello.jar --out hello >/dev/null)
cmp "$WORK/ref/hello.exe" hello.exe || fail "hello.exe differs from the Linux carrier-pack's"
cmp "$WORK/ref/hello" hello || fail "hello differs from the Linux carrier-pack's"

chmod +x hello
got="$(./hello Wine)"
[ "$got" = "Hello, Wine!" ] || fail "the Linux package said '$got'"

CARRIER_FAKEJVM_RECORD="$WORK/record.txt" "$WINE" hello.exe >/dev/null 2>&1 || fail "hello.exe failed under Wine"
grep -q '^fakejvm=loaded' "$WORK/record.txt" || fail "hello.exe did not load its VM"
grep -q '^DefineClass=trovalinboot' "$WORK/record.txt" || { cat "$WORK/record.txt"; fail "hello.exe did not define the boot class"; }
grep -q '^boot.result=null' "$WORK/record.txt" || { cat "$WORK/record.txt"; fail "hello.exe did not boot"; }
# From the root folder of drive C the executable's folder is C:\, not C: (the current folder
# of drive C): the private runtime beside it is found and the class path names C:\.
ROOT_DIR="$WINEPREFIX/drive_c/carrier-root-test-$$"
ROOT_EXE="$WINEPREFIX/drive_c/carrier-root-test-$$.exe"
trap 'rm -rf "$WORK" "$ROOT_DIR" "$ROOT_EXE"' EXIT
mkdir -p "$ROOT_DIR"
cp rt/jvm.dll "$ROOT_DIR/jvm.dll"
"$PACK" build --target windows-x64 --name Hello --main hello.Main --jar hello.jar \
  --private-runtime "carrier-root-test-$$\\jvm.dll" --out "$ROOT_EXE" >/dev/null
log="$(cd "$WINEPREFIX/drive_c" && "$WINE" "C:\\carrier-root-test-$$.exe" '-D*' 2>/dev/null | tr -d '\r')" || true
grep -q '^!module.dir=C:\\ ' <<<"$log" || { echo "$log" | head -20; fail "module.dir of an executable in C:\\ is not C:\\"; }
grep -q '^!private.jvm=.*(found)' <<<"$log" || { echo "$log" | head -20; fail "the runtime beside an executable in C:\\ was not found"; }

echo "carrier-pack.exe packed hello.exe and hello, both as the Linux carrier-pack does, and both ran"
