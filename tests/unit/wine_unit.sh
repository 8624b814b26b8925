#!/usr/bin/env bash
# The unit tests built by the windows-x64 preset, run under Wine; a filter picks the
# suites of one source file. Fails when the filter matches no test.
#   wine_unit.sh SOURCE_DIR UNIT_EXE GTEST_FILTER
set -euo pipefail
SOURCE="$1" EXE="$2" FILTER="$3"
WINE="${WINE:-/usr/lib/wine/wine64}"
[ -x "$WINE" ] || { echo "no Wine at $WINE"; exit 77; }
[ -f "$EXE" ] || { echo "missing $EXE (build the windows-x64 preset)"; exit 1; }
export WINEPREFIX="${WINEPREFIX:-$SOURCE/build/wineprefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

OUT="$(mktemp)"
trap 'rm -f "$OUT"' EXIT
rc=0
"$WINE" "$EXE" --gtest_color=no "--gtest_filter=$FILTER" >"$OUT" 2>&1 || rc=$?
cat "$OUT"
ran="$(sed -nE 's/^\[==========\] ([0-9]+) tests? from .* ran\..*/\1/p' "$OUT" | tail -1)"
if [ "${ran:-0}" -eq 0 ]; then
  echo "FAIL: no test matched $FILTER"
  exit 1
fi
exit "$rc"
