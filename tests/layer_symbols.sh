#!/usr/bin/env bash
# Fails when a layer library calls into a layer above it: no symbol of namespace carrier that a
# layer's archive leaves undefined may be defined by the archive of a layer it does not link.
# (A call needs a declaration, which an include of a higher layer would give and which does not
# compile; this catches a declaration written by hand.)
#   layer_symbols.sh NM BUILD_DIR
set -euo pipefail
nm="$1" build="$2"
# library: the libraries it may call, itself included (the links of CMakeLists.txt)
allowed="
support:   support
utf8:      utf8 support
platform:  platform utf8 support
format:    format utf8 support
package:   package format platform utf8 support
runtime:   runtime package format platform utf8 support
launcher:  launcher runtime package format platform utf8 support
pack:      pack format utf8 support
pack_pe:   pack_pe pack format utf8 support
pack_java: pack_java pack format utf8 support
pack_cli:  pack_cli pack_pe pack_java pack format utf8 support
"
archive() {
  case "$1" in pack | pack_*) echo "$build/src/pack/libcarrier_$1.a" ;; *) echo "$build/libcarrier_$1.a" ;; esac
}
work="$(mktemp -d "${TMPDIR:-/tmp}/carrier-symbols.XXXXXX")"
trap 'rm -rf "$work"' EXIT
libs="$(awk -F: 'NF == 2 { print $1 }' <<<"$allowed")"
for lib in $libs; do
  [ -f "$(archive "$lib")" ] || { echo "$(archive "$lib") is not built"; exit 1; }
  "$nm" --defined-only -g "$(archive "$lib")" 2>/dev/null | awk '$2 ~ /^[TDBR]$/ && $3 ~ /7carrier/ { print $3 }' | sort -u >"$work/$lib.defined"
  "$nm" -u "$(archive "$lib")" 2>/dev/null | awk '$1 == "U" { print $2 }' | sort -u >"$work/$lib.undefined"
done
bad=0
while IFS=: read -r lib may; do
  [ -n "$lib" ] || continue
  for other in $libs; do
    case " $may " in *" $other "*) continue ;; esac
    while read -r symbol; do
      echo "layer violation: carrier_$lib calls $symbol of carrier_$other"
      bad=1
    done < <(comm -12 "$work/$lib.undefined" "$work/$other.defined")
  done
done <<<"$allowed"
if [ "$bad" -eq 0 ]; then echo "layers: no library calls into a layer it does not link"; fi
exit "$bad"
