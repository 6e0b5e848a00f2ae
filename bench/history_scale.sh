#!/usr/bin/env bash
# What a history (--history) and the metrics (--metrics) cost at scale:
# for each CASE (NODES:PATTERN), two sweeps of stand-in nodes into a fresh
# history; the history's size after each, the second's seconds reading
# the past and keeping itself (from --verbose's clock), and the metrics
# file's size and series. Stand-in jobs take no time.
#   history_scale.sh BUILD_DIR OUT_DIR "CASES"
set -euo pipefail
build=$1 out=$2 cases=$3
source "$(dirname "$0")/standins.sh"
echo "delay 0" >"$work/scenario"

# seconds_between FIRST LAST: the seconds between --verbose's lines that
# begin so, in the last sweep's standard error.
seconds_between() {
  awk -v first="$1" -v last="$2" '
    index($0, first) { split($2, a, " "); from = a[1] }
    index($0, last) { split($2, b, " "); print b[1] - from; exit }' FS=': ' "$work/err"
}

printf 'nodes\tpattern\tpairs\tfirst_kib\tsecond_kib\tkib_a_sweep\tread_s\twrite_s\tmetrics_kib\tseries\n' \
  >"$out/history.tsv"
for case in $cases; do
  nodes=${case%:*} pattern=${case#*:}
  rm -f "$work"/history.db*
  fresh_standins
  sizes=()
  for _ in 1 2; do
    PATH=$bin:$PATH SLURM_JOB_ID=42 SLURM_JOB_NODELIST="n[1-$nodes]" "$sweep" --mpi mpich \
      --timeout 2 --pattern "$pattern" --probe "$bin/exchange-probe" --mesh "$bin/exchange-mesh" \
      --history "$work/history.db" --metrics "$work/sweep.prom" --verbose --quiet \
      >"$work/out" 2>"$work/err" || true
    grep -q ': kept$' "$work/err" || { echo "history_scale.sh: $case was not kept: $(tail -3 "$work/err")" >&2; exit 1; }
    sizes+=("$(stat -c %s "$work/history.db")")
  done
  pairs=$(sed -n 's/^\([0-9]*\) pairs: .*/\1/p' "$work/out")
  awk -v OFS='\t' -v n="$nodes" -v p="$pattern" -v pairs="$pairs" -v a="${sizes[0]}" -v b="${sizes[1]}" \
    -v r="$(seconds_between 'holding each part' 'held to its past')" \
    -v w="$(seconds_between 'keeping the sweep' 'kept')" -v m="$(stat -c %s "$work/sweep.prom")" \
    -v s="$(grep -vc '^#' "$work/sweep.prom")" \
    'BEGIN {printf "%d\t%s\t%d\t%.1f\t%.1f\t%.1f\t%.3f\t%.3f\t%.1f\t%d\n",
            n, p, pairs, a / 1024, b / 1024, (b - a) / 1024, r, w, m / 1024, s}' >>"$out/history.tsv"
done
column -t -s $'\t' "$out/history.tsv"
