#!/usr/bin/env bash
# exchange-sweep of simulated nodes whose meshes a fault holds in their
# start: one node that holds every mesh it is in (and refuses every job),
# or one path that holds every mesh with both its ends in (and is dead to
# its job), among all pairs of N nodes (a ring for the largest). Each
# sweep with the meshes split (the default) and, as before the splitting,
# every pair of a held mesh a job of its own (--mesh-split off). The
# latter is cut off at LIMIT seconds where it would run longer, and its
# time extrapolated from the pairs it had decided by then: said so in
# the table. Held starts end at a start bound of a second and one for
# every hundred ranks (--mesh-start 1); stand-in jobs take no time.
#   split_scale.sh BUILD_DIR OUT_DIR "SIZES" LIMIT
set -euo pipefail
build=$1 out=$2 sizes=$3 limit=$4
source "$(dirname "$0")/standins.sh"

# one N PATTERN FAULT SPLIT: a sweep; its launches, jobs, seconds, and
# whether that time is extrapolated.
one() {
  local n=$1 pattern=$2 fault=$3 split=$4 rules
  if [[ $fault == node ]]; then
    rules=("mesh_hold n$((n / 2))" "refuse n$((n / 2))")
  else
    rules=("mesh_hold_pair n$((n / 4)) n$((3 * n / 4))" "link n$((n / 4)) n$((3 * n / 4))")
  fi
  printf '%s\n' "delay 0" "${rules[@]}" >"$work/scenario"
  fresh_standins
  local begin=${EPOCHREALTIME/./}
  PATH=$bin:$PATH SLURM_JOB_ID=42 SLURM_JOB_NODELIST="n[1-$n]" \
    timeout -s TERM -k 30 "$limit" "$sweep" --mpi mpich --timeout 2 --pattern "$pattern" \
    --mesh-start 1 --mesh-split "$split" --probe "$bin/exchange-probe" --mesh "$bin/exchange-mesh" \
    >"$work/out" 2>"$work/err" || true
  local ms=$(((${EPOCHREALTIME/./} - begin) / 1000))
  local launched held jobs pairs decided
  launched=$(sed -n 's/^engine: .*; \([0-9]*\) meshes, .*/\1/p' "$work/out")
  [[ -n $launched ]] || launched=$(grep -c '^round [0-9]* (mesh)' "$work/err" || true)
  jobs=$(grep -E '^round [0-9]+ \((after mesh|pattern|retry|confirmation)\)' "$work/err" |
    sed 's/.*): \([0-9]*\) pair.*/\1/' | awk '{s += $1} END {print s + 0}')
  read -r pairs decided < <(sed -n 's/^\([0-9]*\) pairs: \([0-9]*\) passed, \([0-9]*\) failed.*/\1 \2 \3/p' \
    "$work/out" | awk '{print $1, $2 + $3}')
  if grep -q '^incomplete: interrupted' "$work/out"; then
    # Cut off: its time at the rate it decided pairs.
    awk -v OFS='\t' -v n="$n" -v p="$pattern" -v f="$fault" -v s="$split" -v l="$launched" \
      -v j="$jobs" -v ms="$ms" -v all="$pairs" -v d="$decided" \
      'BEGIN {printf "%d\t%s\t%s\t%s\t%s\t%s\t%.0f\tcut off at %d s, %d of %d pairs\n",
              n, p, f, s, l, j, ms / 1000 * all / (d > 0 ? d : 1), ms / 1000, d, all}'
  else
    printf '%d\t%s\t%s\t%s\t%s\t%s\t%.1f\tmeasured\n' "$n" "$pattern" "$fault" "$split" "$launched" \
      "$jobs" "$(awk -v ms="$ms" 'BEGIN {print ms / 1000}')"
  fi
}

printf 'nodes\tpattern\tfault\tsplit\tmesh_launches\tjobs\tseconds\thow\n' >"$out/split.tsv"
largest=${sizes##* }
for n in $sizes; do
  pattern=all
  ((n > 1024)) && pattern=ring
  for fault in node path; do
    for split in on off; do
      one "$n" "$pattern" "$fault" "$split" >>"$out/split.tsv"
    done
  done
done
column -t -s $'\t' "$out/split.tsv"
echo "split_scale.sh: wrote $out/split.tsv (the largest, $largest, as a ring)"
