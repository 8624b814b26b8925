#!/usr/bin/env bash
# Writes the benchmark figures of the documentation from the results of `./dev bench`: the
# summary table (README.md) and the bundled-runtime lines (docs/reference.md), each between its
# markers (<!-- NAME --> and <!-- end of NAME -->) in whichever of README.md and docs/*.md holds
# them. bench/run.sh calls it; a figure whose results are missing is left as it is.
#   readme_figures.sh [RESULTS_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:-$ROOT/build/linux-x64/bench-results}"

replace() {  # marker name, the block's new text
  local name="$1" text="$2" doc="" f new
  for f in "$ROOT/README.md" "$ROOT"/docs/*.md; do
    if grep -q "^<!-- $name -->\$" "$f" && grep -q "^<!-- end of $name -->\$" "$f"; then doc="$f"; break; fi
  done
  [ -n "$doc" ] || { echo "neither README.md nor docs/ has '$name' markers" >&2; return 1; }
  new="$(mktemp)"
  awk -v name="$name" -v text="$text" '
    $0 == "<!-- " name " -->" { print; print text; skip = 1; next }
    $0 == "<!-- end of " name " -->" { skip = 0 }
    !skip { print }' "$doc" >"$new"
  mv "$new" "$doc"
  echo "${doc#"$ROOT"/}: $name updated"
}

if [ -s "$OUT/summary.txt" ]; then
  # The first line names the machine and its load; the table follows as a code block.
  replace "bench summary" "$(printf 'Last figures (%s), %s:\n\n' "$(date -u -r "$OUT/summary.txt" +%F)" \
      "$(head -n 1 "$OUT/summary.txt" | sed 's/^machine: //')"; tail -n +2 "$OUT/summary.txt" | sed 's/^/    /')"
fi
if [ -s "$OUT/bundled.txt" ]; then
  replace "bundled figures" "$(sed 's/^/    /' "$OUT/bundled.txt")"
fi
