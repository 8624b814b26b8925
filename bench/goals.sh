#!/usr/bin/env bash
# The start-up and size goals as one Markdown table, from the results of a bench run: the
# later starts of the large applications and of hello on every VM measured (startup*.tsv, each
# with its .vm file), the first starts on the default VM (startup.tsv), the Spring Boot
# application against `java -jar` when a hook measured it (name "springboot"), and the Windows
# launchers' sizes from the build trees. A goal without figures says what is missing.
#   bench/goals.sh RESULTS_DIR BUILD_ROOT   (writes RESULTS_DIR/goals.md and prints it)
set -euo pipefail
OUT="$1"
BUILD_ROOT="$2"

# The result files, by the VM's feature version.
files=()
while read -r _ tsv; do files+=("$tsv"); done < <(
  for vm in "$OUT"/startup*.vm; do
    [ -s "$vm" ] && [ -s "${vm%.vm}.tsv" ] && printf '%s %s\n' "$(cut -f1 "$vm")" "${vm%.vm}.tsv"
  done | sort -n -k1,1 -u)

feature_of() { cut -f1 "${1%.tsv}.vm"; }
# The ratios of NAME's layouts LAYOUT... in FILE, "-" for each one missing, joined by " / ".
ratios() {
  local file="$1" name="$2"
  shift 2
  local layout out=()
  for layout in "$@"; do
    out+=("$(awk -F'\t' -v n="$name" -v l="$layout" '$1 == n && $2 == l { printf "%.3f", $4; found = 1 }
                                                     END { if (!found) printf "-" }' "$file")")
  done
  local IFS=/
  sed 's#/# / #g' <<<"${out[*]}"
}
# "yes" when every figure of "a / b / ..." is at most the goal, "no" when one is over, else "".
met() {
  awk -v v="$1" -v g="$2" 'BEGIN { n = split(v, a, " / "); ok = 1; seen = 0
    for (i = 1; i <= n; i++) { if (a[i] == "-") continue; seen = 1; if (a[i] + 0 > g + 0) ok = 0 }
    print seen ? (ok ? "yes" : "no") : "" }'
}
row() { printf '| %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4"; }

{
  echo "| measure (later start against \`java -cp\` of the same VM unless said) | value | goal | met |"
  echo "|---|---:|---:|---|"
  declare -A title=([fop]=FOP [sqlline]=sqlline [batik]=Batik)
  for app in fop sqlline batik; do
    for file in "${files[@]}"; do
      feature="$(feature_of "$file")"
      goal=0.55
      ((feature >= 24)) && goal=0.45
      value="$(ratios "$file" "$app" extracted embedded)"
      [ "$value" = "- / -" ] && continue
      row "${title[$app]}, Java $feature, extracted / embedded" "$value" "≤ $goal" "$(met "$value" "$goal")"
    done
  done
  for file in "${files[@]}"; do
    value="$(ratios "$file" hello extracted embedded)"
    [ "$value" = "- / -" ] && continue
    row "hello, Java $(feature_of "$file"), extracted / embedded" "$value" "≤ 0.80" "$(met "$value" 0.80)"
  done
  default="$OUT/startup.tsv"
  if [ -s "$default" ]; then
    for app in fop sqlline batik; do
      value="$(ratios "$default" "$app" first-extracted first-embedded)"
      [ "$value" = "- / -" ] && continue
      row "first start (empty cache), ${title[$app]}, Java $(feature_of "$default"), extracted / embedded" \
        "$value" "≤ 1.30" "$(met "$value" 1.30)"
    done
  fi
  spring=0
  for file in "${files[@]}"; do
    layouts="$(awk -F'\t' '$1 == "springboot" && $2 != "java" && $2 !~ /^first-/ && $5 != "-" { print $2 }' "$file" | paste -sd' ')"
    [ -n "$layouts" ] || continue
    spring=1
    # shellcheck disable=SC2086
    value="$(ratios "$file" springboot $layouts)"
    row "Spring Boot, Java $(feature_of "$file"), ${layouts// / \/ } against \`java -jar\`" "$value" "≤ 0.60" "$(met "$value" 0.60)"
  done
  ((spring)) || row "Spring Boot against \`java -jar\`" "not measured (no bench/startup.d/springboot)" "≤ 0.60" ""
  for target in windows-x64 windows-x86; do
    exe="$BUILD_ROOT/$target/carrier-launcher.exe"
    if [ -f "$exe" ]; then
      bytes="$(stat -c %s "$exe")"
      row "$target launcher, bytes" "$(sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$bytes")" "≤ 200,000" "$( ((bytes <= 200000)) && echo yes || echo no)"
    else
      row "$target launcher, bytes" "not built" "≤ 200,000" ""
    fi
  done
} >"$OUT/goals.md"
cat "$OUT/goals.md"
