#!/usr/bin/env bash
# The launchers' sizes by section, as a Markdown table, from the build tree; with --write
# the table replaces the one between the size markers of docs/performance.md.
#   stub_sizes.sh [--write]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

row() {  # target file objdump
  local target="$1" file="$2" objdump="$3"
  [ -f "$file" ] || { echo "| $target | not built | | | | | |"; return; }
  local text=0 rdata=0 data=0 unwind=0 rsrc=0 index name size rest
  while read -r index name size rest; do
    [[ "$index" =~ ^[0-9]+$ ]] || continue
    size=$((16#$size))
    case "$name" in
      .text) text=$((text + size)) ;;
      .rdata | .rodata) rdata=$((rdata + size)) ;;
      .data | .bss | .tls | .CRT) data=$((data + size)) ;;
      .pdata | .xdata | .eh_frame | .eh_frame_hdr) unwind=$((unwind + size)) ;;
      .rsrc) rsrc=$((rsrc + size)) ;;
    esac
  done < <("$objdump" -h "$file")
  echo "| $target | $(stat -c %s "$file") | $text | $rdata | $data | $unwind | $rsrc |"
}

table() {
  echo "| launcher | file bytes | code | read-only data | data and bss | unwind tables | resources |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  row windows-x64 "$ROOT/build/windows-x64/carrier-launcher.exe" x86_64-w64-mingw32-objdump
  row windows-x86 "$ROOT/build/windows-x86/carrier-launcher.exe" i686-w64-mingw32-objdump
  row linux-x64 "$ROOT/build/linux-x64/carrier-launcher" objdump
  row linux-arm64 "$ROOT/build/linux-arm64/carrier-launcher" aarch64-linux-gnu-objdump
}

if [ "${1:-}" = "--write" ]; then
  doc="$ROOT/docs/performance.md"
  grep -q '^<!-- stub sizes -->$' "$doc" && grep -q '^<!-- end of stub sizes -->$' "$doc" ||
    { echo "docs/performance.md has no size markers" >&2; exit 1; }
  new="$(mktemp)"
  awk -v table="$(table)" '
    /^<!-- stub sizes -->$/ { print; print table; skip = 1; next }
    /^<!-- end of stub sizes -->$/ { skip = 0 }
    !skip { print }' "$doc" >"$new"
  mv "$new" "$doc"
  echo "docs/performance.md: size table updated"
else
  table
fi
