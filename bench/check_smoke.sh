#!/usr/bin/env bash
# After script/bench --smoke: every table the benchmark writes is there,
# with a row for each implementation (and each part), and every figure in
# it a number that is not zero, where a number belongs. A part that no
# longer runs, or whose output no longer parses, fails here.
#   check_smoke.sh OUT_DIR IMPLEMENTATIONS [no-cluster]
set -euo pipefail
out=$1 implementations=$2 cluster=${3:-cluster}
fail() {
  echo "script/bench --smoke: $*" >&2
  exit 1
}
# table FILE ROWS "POSITIVE..." "NUMBERS..." [HUNG]: FILE has a header and
# ROWS rows, and in each the columns POSITIVE (counted from 1) hold numbers
# above 0, and NUMBERS numbers. A round that hung (MPICH 4.0's known hang)
# has no time: where column HUNG counts such rounds, a time may be 0 and a
# ratio of it no number.
table() {
  local file=$out/$1 rows=$2
  [[ -s $file ]] || fail "no $1"
  (($(wc -l <"$file") - 1 == rows)) || fail "$1 has $(($(wc -l <"$file") - 1)) rows, not $rows"
  awk -F'\t' -v positive="$3" -v numbers="$4" -v hung="${5-0}" '
    function bad(column) { print "row " NR - 1 ", column " column ": " $column; exit 1 }
    NR > 1 {
      n = split(positive, p, " ")
      for (i = 1; i <= n; i++) if ($p[i] !~ /^[0-9]+(\.[0-9]+)?$/ || $p[i] + 0 <= 0) bad(p[i])
      n = split(numbers, q, " ")
      for (i = 1; i <= n; i++)
        if ($q[i] !~ /^-?[0-9]+(\.[0-9]+)?$/ && !(hung > 0 && $hung > 0 && $q[i] ~ /^-?(inf|nan)$/)) bad(q[i])
    }' "$file" || fail "$1 holds what is not a figure"
}
table results.tsv "$implementations" "3 4 5 6 7 8 9" ""
table sweep-scale.tsv 2 "4 5 6 7 8 9 10" ""
table mesh.tsv "$implementations" "3 4 5" ""
table split.tsv 4 "1 7" "5 6"
table history.tsv 1 "1 3 4 5 9 10" "6 7 8"
if [[ $cluster == cluster ]]; then
  table sweep.tsv "$implementations" "" "2 3 4 5 6 7 8" 5
  table mesh-cluster.tsv "$implementations" "4 5" "6 7 8"
  table alone.tsv "$implementations" "3 4" "5 6 7 8 9"
fi
echo "script/bench --smoke: every part ran, and its tables hold figures"
