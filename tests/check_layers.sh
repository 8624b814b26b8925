#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer above its own.
# Layers, bottom up: support, platform, package, runtime, launcher. carrier-pack (pack)
# includes only the package format (package/), support/ and the UTF-8 rules of
# platform/utf8.h, and nothing includes it. A header is named from src/, never by "../".
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
rank() {
  case "$1" in
    support) echo 0 ;; platform) echo 1 ;; package) echo 2 ;; runtime) echo 3 ;;
    launcher) echo 4 ;; pack) echo 5 ;; *) echo -1 ;;
  esac
}
allowed() {  # own folder, header
  local own="$1" header="$2" used="${2%%/*}"
  case "$header" in ../* | */../*) return 1 ;; esac
  if [ "$own" = pack ]; then
    case "$used" in pack | package | support) return 0 ;; esac
    [ "$header" = platform/utf8.h ]
    return
  fi
  [ "$(rank "$used")" -ge 0 ] || return 0
  [ "$used" != pack ] && [ "$(rank "$used")" -le "$(rank "$own")" ]
}
bad=0
while IFS= read -r line; do
  file="${line%%:*}"
  header="$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")"
  own="$(cut -d/ -f1 <<<"${file#"$src"/}")"
  if ! allowed "$own" "$header"; then
    echo "layer violation: $file includes $header"
    bad=1
  fi
done < <(grep -rn --include='*.cpp' --include='*.h' '#include "' "$src" | sed -E 's/^([^:]+):[0-9]+:/\1:/')
if [ "$bad" -eq 0 ]; then echo "layers: no file includes a header of a layer above its own"; fi
exit "$bad"
