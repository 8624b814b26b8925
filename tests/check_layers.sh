#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer above its own.
# Layers, bottom up: support, platform, package, runtime, launcher. carrier-pack (pack)
# includes only the package format (package/), support/ and the UTF-8 rules of
# platform/utf8.h, and nothing includes it. Inside carrier-pack, the package writer (pack/)
# includes none of its folders, pack/pe/ and pack/java/ only the package writer, and the
# command line (pack/cli/) all three. A header is named from src/, never by "../".
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
rank() {
  case "$1" in
    support) echo 0 ;; platform) echo 1 ;; package) echo 2 ;; runtime) echo 3 ;;
    launcher) echo 4 ;; pack) echo 5 ;; *) echo -1 ;;
  esac
}
# The carrier-pack folder a path under src/ lies in.
pack_folder() {
  case "$1" in
    pack/pe/*) echo pack/pe ;; pack/java/*) echo pack/java ;; pack/cli/*) echo pack/cli ;; *) echo pack ;;
  esac
}
# The carrier-pack folders each one may include.
pack_may() {
  case "$1" in
    pack) echo pack ;; pack/pe) echo pack pack/pe ;; pack/java) echo pack pack/java ;;
    pack/cli) echo pack pack/pe pack/java pack/cli ;;
  esac
}
allowed() {  # own folder, header, the file's path under src/
  local own="$1" header="$2" path="$3" used="${2%%/*}"
  case "$header" in ../* | */../*) return 1 ;; esac
  if [ "$own" = pack ]; then
    case "$used" in
      pack) case " $(pack_may "$(pack_folder "$path")") " in *" $(pack_folder "$header") "*) return 0 ;; esac
            return 1 ;;
      package | support) return 0 ;;
    esac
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
  if ! allowed "$own" "$header" "${file#"$src"/}"; then
    echo "layer violation: $file includes $header"
    bad=1
  fi
done < <(grep -rn --include='*.cpp' --include='*.h' '#include "' "$src" | sed -E 's/^([^:]+):[0-9]+:/\1:/')
if [ "$bad" -eq 0 ]; then echo "layers: no file includes a header of a layer above its own"; fi

# carrier-pack's library (all of pack/ but the command line) prints nothing and starts no
# process: it returns its warnings and starts programs through the runner the command line hands
# in. The one exception is the message of a failed result whose value was read, before the abort.
library_io="$(grep -rnE --include='*.cpp' --include='*.h' \
  '\b(std::)?(f?printf|f?puts|putchar|perror|cout|cerr|fork|vfork|exec[lv]p?e?|posix_spawnp?|popen|system|CreateProcess[AW]?|ShellExecute[AW]?|_wsystem|_wpopen)\b *\(|std::(cout|cerr|clog)\b' \
  "$src/pack" | grep -v "^$src/pack/cli/" | grep -v "^$src/pack/status.h:.*the value of a failed result was read" || true)"
if [ -n "$library_io" ]; then
  echo "carrier-pack's library prints or starts a process itself:"
  echo "$library_io"
  bad=1
else
  echo "layers: carrier-pack's library prints nothing and starts no process of its own"
fi
exit "$bad"
