#!/usr/bin/env bash
# A test cluster some of whose own processes have ended: the settler writes
# down when, and what, within seconds, and the cluster stays up; and a
# test on it fails at once, saying so, not later for what it checks. On a
# cluster of its own.
#   cluster_not_whole.sh LAUNCHER_FILE
set -u
source "$(dirname "$0")/lib.sh" "$1"
source "$(dirname "$0")/cluster/ranks.sh"
cluster=$(dirname "$0")/cluster/cluster.sh
state=$work/cluster.state
CLUSTER_HOSTS=2 bash "$cluster" up "$state" >"$work/out" 2>&1
rc=$?
((rc != 77)) || skip "$(grep SKIP "$work/out")"
trap 'bash "$cluster" down "$state"; rm -rf "$work"' EXIT
((rc == 0)) || fail "the cluster did not come up"
source "$state"

# A process of the cluster gone for good (ended and reaped): the settler
# writes it down, and the cluster stays up.
sleep 0 &
ghost=$!
wait "$ghost"
echo "ghost $ghost" >>"$CLUSTER_DIR/processes"
wait_until 5 test -s "$CLUSTER_DIR/gone.log"
ended=$(head -n 1 "$CLUSTER_DIR/gone.log" 2>&1)
[[ $ended == *"ended: ghost ($ghost) " ]] || fail "the settler wrote down: $ended"

# munged ended (and its pid file with it).
munged=$(<"$CLUSTER_DIR/munged.pid")
kill "$munged"
munged_gone() { [[ $(cluster_gone "$CLUSTER_DIR") == *"munged ($munged)"* ]]; }
wait_until 5 munged_gone
for name in settler node1-holder node2-holder slurmctld; do
  kill -0 "$(<"$CLUSTER_DIR/$name.pid")" || fail "$name ended with munged or the ghost"
done

bash -c 'source "$0/lib.sh" "$1"; source "$0/cluster/lib.sh" "$2"; echo "went on"' \
  "$(dirname "$0")" "$1" "$state" >"$work/out" 2>"$work/err"
rc=$?
((rc == 1)) && grep -qx 'FAIL: the test cluster is not whole' "$work/out" &&
  grep -q "not whole; ended: munged (.*ghost ($ghost)" "$work/out" && ! grep -q 'went on' "$work/out" ||
  fail "a test on the cluster did not fail for it (status $rc)"
echo "$ended; then munged: $(grep -o 'whole; ended: .*' "$work/out")"
