#!/usr/bin/env bash
# Bad usage and an environment the sweep cannot work in end with status 2
# and one line on standard error, before any launcher is started:
#   usage.sh SWEEP PROGRAM
set -u
sweep=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'n1\nn1\n' >"$work/twice"
cases=(
  "--hosts n1 $program"
  "--hosts n1,n2 $work/nonexistent"
  "--hosts n1,n2 $work"
  "--hosts n1,n2 --hostfile $work/twice $program"
  "--hostfile $work/nonexistent $program"
  "--hostfile $work/twice $program"
  "--pattern star --hosts n1,n2 $program"
  "--timeout 0 --hosts n1,n2 $program"
  "--timeout 1e10 --hosts n1,n2 $program"
  "--timeout 86401 --hosts n1,n2 $program"
  "--retries 1e3 --hosts n1,n2 $program"
  "--parallel 0 --hosts n1,n2 $program"
  "--parallel 99999999999999999999999 --hosts n1,n2 $program"
  "--drain-max 0 --hosts n1,n2 $program"
  "--worst-case 1 $program"
  "--worst-case 1000001 $program"
  "--hosts n1,n2 /bin/sh"
  "$program"
)
failed=0
for args in "${cases[@]}"; do
  # shellcheck disable=SC2086 # the cases are word lists
  env -u SLURM_JOB_NODELIST "$sweep" $args >"$work/out" 2>"$work/err"
  rc=$?
  lines=$(wc -l <"$work/err")
  echo "$args: status $rc: $(head -c 200 "$work/err")"
  if ((rc != 2 || lines != 1)) || [[ -s $work/out ]]; then
    echo "FAIL: want status 2, one line on stderr, nothing on stdout"
    failed=1
  fi
done

# The deploy examples: their sweep's options parse, and their time limits
# cover its worst case, for the scrontab at its nodes, for the batch
# script at its defaults up to the nodes it says.
deploy=$(dirname "$0")/../../deploy/slurm
covers() {
  local limit=$1 nodes=$2 minutes
  shift 2
  minutes=$("$sweep" "$@" --worst-case "$nodes" 2>&1)
  echo "$*, $nodes nodes: worst case $minutes min, limit $limit min"
  [[ $minutes =~ ^[0-9]+$ ]] && ((minutes <= limit)) || { echo "FAIL: not covered"; failed=1; }
}
read -r -a cron < <(grep -m1 '^[0-9].* exchange-sweep' "$deploy/sweep.scrontab")
covers "$(sed -n 's/^#SCRON --time=//p' "$deploy/sweep.scrontab")" \
  "$(sed -n 's/^#SCRON --nodes=//p' "$deploy/sweep.scrontab")" "${cron[@]:6}"
defaults=()
while IFS=: read -r name value; do
  defaults+=("--$(tr 'A-Z' 'a-z' <<<"${name#SWEEP_}")" "${value#-}")
done < <(grep -o '\${SWEEP_[A-Z]*:-[^}]*}' "$deploy/sweep.sbatch" | tr -d '${}')
IFS=: read -r hours minutes _ < <(sed -n 's/^#SBATCH --time=//p' "$deploy/sweep.sbatch")
covers $((10#$hours * 60 + 10#$minutes)) "$(grep -o 'defaults up to [0-9]* nodes' "$deploy/sweep.sbatch" | tr -dc 0-9)" \
  "${defaults[@]}"
exit $failed
