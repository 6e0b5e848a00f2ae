#!/usr/bin/env bash
# A dead data network must end every launch that the README gives across
# hosts: non-zero, within its bound, saying why, no line claiming a value,
# nothing left running on any host.
#   faults.sh LAUNCHER_FILE STATE_FILE
# Three faults at once, each between two hosts of its own: node1 and node2
# cannot reach each other (frames silently lost), node3's data interface
# is down (paired with node1), node4's data address is gone (paired with
# node2). Every pair is launched by mpiexec, srun and sbatch side by side.
set -u
source "$(dirname "$0")/lib.sh" "$1"
source "$(dirname "$0")/cluster/lib.sh" "$2"
trap 'heal; rm -rf "$work"' EXIT

blackhole node1 node2
interface_down node3
address_gone node4
faults=("blackhole node1 node2" "interface-down node3 node1" "address-gone node4 node2")

# start NAME: run cmd in the background, its output, status and the
# milliseconds it took in $work/NAME.*.
start() {
  (
    begin=${EPOCHREALTIME/./}
    "${cmd[@]}" >"$work/$1.out" 2>"$work/$1.err" </dev/null
    echo $? >"$work/$1.rc"
    echo $(((${EPOCHREALTIME/./} - begin) / 1000)) >"$work/$1.ms"
  ) &
}
for fault in "${faults[@]}"; do
  read -r name a b <<<"$fault"
  mpiexec_job "$a" "$b"
  start "$name.mpiexec"
  srun_job "$a" "$b"
  start "$name.srun"
  sbatch_job "$a" "$b" "$CLUSTER_DIR/jobs/$name.batch"
  start "$name.sbatch"
done
# Beside them, on the management network alone, the known hang by
# construction: a stand-in that prints both lines, then never ends. The
# checks that tolerate that hang must take it for the hang under MPICH,
# and for a failure under Open MPI, which has no such hang.
PROGRAM=$HANGING mpiexec_job node3 node4
start hang.mpiexec
PROGRAM=$HANGING srun_job node3 node4
start hang.srun
PROGRAM=$HANGING sbatch_job node3 node4 "$CLUSTER_DIR/jobs/hang.batch"
start hang.sbatch
# Their ranks wait on dead partners, spinning: by now the test cluster has
# moved each to its small share of the CPU, as it must for the other
# tests beside them to get theirs.
sleep 12
ranks=$(stuck_ranks "$CLUSTER_ID" "$CLUSTER_SIZE" $((2 * stuck_after)) |
  awk '{ print ($2 == 19 ? "settled" : "spinning") }' | sort | uniq -c | xargs)
wait

# Hydra, MPICH's launcher, now and then waits one more bound after its time
# bound fired and it cleaned up (about 1 job in 5 here): its wait for the
# proxies' last word takes the whole bound again. And after its bound fired
# it may end with status 0, stalled or not (MPICH 4.2). The README says so.
# Such an end, by twice the bound, with its timeout message and no line of
# a value, is counted, not failed.
stalls=0
zeros=0
hydra_timed_out() {
  [[ $launcher == mpiexec && $MPI_IMPLEMENTATION == mpich ]] &&
    grep -q 'APPLICATION TIMED OUT' "$said" && ! grep -q received "$said"
}

# Each launch: when its bound fires, and by when it must have ended.
bounds=("mpiexec $bound $((bound + 15))" "srun 60 $((slurm_bound + 15))"
  "sbatch 60 $batch_bound")
timed_out='time limit for job execution has been reached|APPLICATION TIMED OUT|DUE TO TIME LIMIT'
failed=0
echo "ranks waiting on a dead partner after 12 s: ${ranks:-none}"
[[ $ranks == *settled* && $ranks != *spinning* ]] || { echo "FAIL: not each at a small share"; failed=1; }
for fault in "${faults[@]}"; do
  read -r name _ <<<"$fault"
  for launch in "${bounds[@]}"; do
    read -r launcher fires deadline <<<"$launch"
    job=$name.$launcher
    rc=$(<"$work/$job.rc")
    ms=$(<"$work/$job.ms")
    # All that was said: launchers write on either stream, and the batch
    # job's own output holds what srun and the program said.
    said=$work/$job.said
    cat "$work/$job.out" "$work/$job.err" >"$said"
    [[ $launcher == sbatch ]] && cat "$CLUSTER_DIR/jobs/$name.batch" >>"$said"
    why=$(grep -a -m1 -E "$timed_out" "$said" ||
      grep -a -m1 -v -e '^[- ]*$' -e 'queued and waiting' -e 'allocated resources' "$said")
    echo "$job: status $rc after $((ms / 1000)).$((ms % 1000 / 100)) s: $why"
    problem=
    if ((ms > deadline * 1000 && ms <= (2 * bound + 15) * 1000)) && hydra_timed_out; then
      stalls=$((stalls + 1))
      echo "$job: Hydra's known stall after its time bound, then status $rc"
    elif ((rc == 0)) && hydra_timed_out; then
      zeros=$((zeros + 1))
      echo "$job: Hydra's known status 0 after its time bound fired"
    elif ((rc == 0)); then
      problem="ended with status 0"
    elif ((ms > deadline * 1000)); then
      problem="was still running at $deadline s"
    elif grep -q received "$said"; then
      problem="has a line that claims a value was received"
    elif [[ -z $why ]]; then
      problem="ended without saying why"
    elif ((ms >= fires * 1000)) && ! grep -qE "$timed_out" "$said"; then
      problem="reached its bound, and the launcher did not say so"
    fi
    if [[ -n $problem ]]; then
      echo "FAIL: $job $problem; it said:"
      cat "$said"
      failed=1
    fi
  done
done
want=failed
[[ $MPI_IMPLEMENTATION == mpich ]] && want=hung
for launcher in mpiexec srun sbatch; do
  job=hang.$launcher
  rc=$(<"$work/$job.rc")
  ms=$(<"$work/$job.ms")
  cp "$work/$job.out" "$work/out"
  [[ $launcher == sbatch ]] && cp "$CLUSTER_DIR/jobs/hang.batch" "$work/out"
  got=$(run_verdict "$launcher" $((ms / 1000)))
  echo "$job: status $rc after $((ms / 1000)) s, taken for $got"
  [[ $got == "$want" ]] || { echo "FAIL: $job taken for $got, not $want"; cat "$work/out"; failed=1; }
done
((stalls + zeros == 0)) ||
  echo "Hydra, of 3 jobs: $stalls stalled after its time bound, $zeros more ended with status 0"
heal
wait_until 10 nothing_runs || { echo "FAIL: left running: $left"; failed=1; }
exit $failed
