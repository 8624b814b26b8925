#!/usr/bin/env bash
# Writes the benchmark figures of the documentation from the results of `./dev bench`: the summary
# (the goals' table and where a start's time goes, in README.md), every figure (docs/performance.md)
# and the bundled-runtime lines,
# each between its markers (<!-- NAME --> and <!-- end of NAME -->), in README.md or the page
# of docs/ that holds them. bench/run.sh calls it; a figure whose results are missing is left as it is.
#   readme_figures.sh [RESULTS_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:-$ROOT/build/linux-x64/bench-results}"

# The page holding a block's markers: README.md, or a page of docs/ that the block moved to.
page_of() {
  local page
  for page in "$ROOT/README.md" "$ROOT"/docs/*.md; do
    [ -f "$page" ] && grep -q "^<!-- $1 -->\$" "$page" && grep -q "^<!-- end of $1 -->\$" "$page" &&
      { printf '%s' "$page"; return 0; }
  done
  return 0
}

replace() {  # marker name, the block's new text
  local name="$1" text="$2" new page
  page="$(page_of "$name")"
  [ -n "$page" ] || { echo "neither README.md nor docs/ has '$name' markers" >&2; return 1; }
  new="$(mktemp)"
  awk -v name="$name" -v text="$text" '
    $0 == "<!-- " name " -->" { print; print text; skip = 1; next }
    $0 == "<!-- end of " name " -->" { skip = 0 }
    !skip { print }' "$page" >"$new"
  cat "$new" >"$page"  # the page keeps its mode
  rm -f "$new"
  echo "${page#"$ROOT"/}: $name updated"
}

if [ -s "$OUT/summary.txt" ]; then
  # The first line names the machine and its load; the goals' table and where a start's time
  # goes follow (when the run made them), then every figure as a code block.
  replace "bench summary" "$(
    printf 'Last figures (%s), %s.\n' "$(date -u -r "$OUT/summary.txt" +%F)" \
      "$(head -n 1 "$OUT/summary.txt" | sed 's/^machine: //')"
    if [ -s "$OUT/goals.md" ]; then
      printf '\nThe goals (ratios are medians of interleaved rounds):\n\n'
      cat "$OUT/goals.md"
    fi
    if [ -s "$OUT/phases.md" ]; then
      printf '\nWhere a later start goes, in ms (bench/phases.py: medians of %s rounds, cut at the VM log'"'"'s\n' \
        "$(cat "$OUT/phases.rounds" 2>/dev/null || echo several)"
      printf 'points: the VM asked to start, created, the main class loaded, the last class loaded):\n\n'
      cat "$OUT/phases.md"
    fi
    printf '\nEvery figure of the run: [docs/performance.md](docs/performance.md#every-figure-of-the-last-run).\n')"
  replace "bench figures" "$(
    printf 'The run of %s, %s:\n\n' "$(date -u -r "$OUT/summary.txt" +%F)" \
      "$(head -n 1 "$OUT/summary.txt" | sed 's/^machine: //')"
    tail -n +2 "$OUT/summary.txt" | sed 's/^/    /')"
fi
if [ -s "$OUT/bundled.txt" ]; then
  replace "bundled figures" "$(sed 's/^/    /' "$OUT/bundled.txt")"
fi
