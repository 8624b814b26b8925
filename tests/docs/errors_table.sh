#!/usr/bin/env bash
# The table of error numbers (docs/errors.md) and the man page's list against the code: every
# number the launcher, the package format, the boot class and the VM hooks raise has one row and
# one man-page entry, and no row names a number nothing raises; each row of a launcher message
# quotes the message catalogue (src/support/messages.h) word for word, up to its first line break.
#   errors_table.sh SOURCE_DIR
set -euo pipefail
src="$1"
doc="$src/docs/errors.md"
man="$src/packaging/carrier-pack.1"
status=0

# "code<TAB>first line of the message" for the catalogue's messages.
catalogue="$(perl -0777 -ne '
  while (/Message\s+k\w+\{\s*(\d+),\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\}/g) {
    my ($c, $t) = ($1, $2);
    $t =~ s/"\s*"//g; $t =~ s/^"|"\s*$//g; $t =~ s/\\r\\n.*//s; $t =~ s/\\(.)/$1/g;
    print "$c\t$t\n";
  }' "$src/src/support/messages.h")"
raised="$(
  cut -f1 <<<"$catalogue"
  # The container's faults (their message is the catalogue's or the signature check's).
  perl -0777 -ne 'if (/enum class ContainerFault[^{]*\{([^}]*)\}/s) { my $b = $1; print "$1\n" while $b =~ /=\s*(\d+)/g }' \
    "$src/src/package/format.h"
  grep -oE 'return "[0-9]+: ' "$src/boot/trovalinboot.java" | grep -oE '[0-9]+'
  grep -ohE 'exitLauncher\([0-9]+\)' "$src"/src/launcher/*.cpp | grep -oE '[0-9]+'
)"
raised="$(grep -vx 0 <<<"$raised" | sort -un)"

rows="$(perl -ne 'print "$1\t$2\n" if /^\| (\d+) \| `([^`]*)`/' "$doc")"
documented="$(cut -f1 <<<"$rows" | sort -n)"
if [ "$(cut -f1 <<<"$rows" | sort -n | uniq -d)" != "" ]; then
  echo "FAIL: docs/errors.md has more than one row for: $(cut -f1 <<<"$rows" | sort -n | uniq -d | tr '\n' ' ')"
  status=1
fi
missing="$(comm -23 <(sort -u <<<"$raised") <(sort -u <<<"$documented"))"
extra="$(comm -13 <(sort -u <<<"$raised") <(sort -u <<<"$documented"))"
[ -z "$missing" ] || { echo "FAIL: raised but not in docs/errors.md: $(tr '\n' ' ' <<<"$missing")"; status=1; }
[ -z "$extra" ] || { echo "FAIL: in docs/errors.md but raised nowhere: $(tr '\n' ' ' <<<"$extra")"; status=1; }

while IFS=$'\t' read -r code text; do
  row="$(awk -F'\t' -v c="$code" '$1 == c {print $2}' <<<"$rows")"
  if [ -n "$row" ] && [ "$row" != "$text" ]; then
    echo "FAIL: error $code: docs/errors.md quotes '$row', the catalogue says '$text'"
    status=1
  fi
done <<<"$catalogue"

# The man page: one ".B code" entry for each number, in its section of package errors.
man_codes="$(sed -n '/^\.SH PACKAGE ERRORS/,/^\.SH /p' "$man" | grep -oE '^\.B [0-9]+$' | grep -oE '[0-9]+' | sort -un || true)"
if [ "$man_codes" != "$raised" ]; then
  echo "FAIL: the man page's PACKAGE ERRORS list differs from the numbers raised:"
  diff <(echo "$raised") <(echo "$man_codes") || true
  status=1
fi
[ "$status" -ne 0 ] || echo "$(wc -l <<<"$raised") error numbers, each documented in docs/errors.md and the man page"
exit "$status"
