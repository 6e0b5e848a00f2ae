#!/usr/bin/env bash
# A test cluster some of whose own processes have ended: the settler writes
# down when, and what, within seconds; and a test on that cluster fails at
# once, saying so, not later for what it checks. On a cluster of its own.
#   cluster_not_whole.sh LAUNCHER_FILE
set -u
source "$(dirname "$0")/lib.sh" "$1"
cluster=$(dirname "$0")/cluster/cluster.sh
state=$work/cluster.state
CLUSTER_HOSTS=2 bash "$cluster" up "$state" >"$work/out" 2>&1
rc=$?
((rc != 77)) || skip "$(grep SKIP "$work/out")"
trap 'bash "$cluster" down "$state"; rm -rf "$work"' EXIT
((rc == 0)) || fail "the cluster did not come up"
source "$state"

# A TERM to every process of the cluster: munged ends (and takes its pid
# file with it), as do Slurm's daemons; the settler and the holders stay,
# and the settler writes down what ended.
for file in "$CLUSTER_DIR"/*.pid; do kill "$(<"$file")"; done
for _ in {1..50}; do
  [[ -s $CLUSTER_DIR/gone.log ]] && break
  sleep 0.1
done
ended=$(head -n 1 "$CLUSTER_DIR/gone.log" 2>&1)
[[ $ended == *'ended: munged ('[0-9]*') '* && $ended != *@(holder|settler)* ]] ||
  fail "the settler wrote down: $ended"
for name in settler node1-holder node2-holder; do
  kill -0 "$(<"$CLUSTER_DIR/$name.pid")" || fail "$name ended on a TERM"
done

bash -c 'source "$0/lib.sh" "$1"; source "$0/cluster/lib.sh" "$2"; echo "went on"' \
  "$(dirname "$0")" "$1" "$state" >"$work/out" 2>"$work/err"
rc=$?
((rc == 1)) && grep -qx 'FAIL: the test cluster is not whole' "$work/out" &&
  grep -q 'not whole; ended: munged (' "$work/out" && ! grep -q 'went on' "$work/out" ||
  fail "a test on the cluster did not fail for it (status $rc)"
echo "a TERM to all of the cluster: $ended"
