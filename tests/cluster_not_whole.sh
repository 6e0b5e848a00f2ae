#!/usr/bin/env bash
# A test cluster one of whose own processes has ended: the settler writes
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

# munged, as it ends, takes its pid file with it.
kill "$(<"$CLUSTER_DIR/node2-holder.pid")" "$(<"$CLUSTER_DIR/munged.pid")"
for _ in {1..50}; do
  [[ -s $CLUSTER_DIR/gone.log ]] && break
  sleep 0.1
done
grep -q 'ended: munged ([0-9]*) node2-holder ([0-9]*) $' "$CLUSTER_DIR/gone.log" ||
  fail "the settler did not write down munged and node2's holder: $(cat "$CLUSTER_DIR/gone.log" 2>&1)"

bash -c 'source "$0/lib.sh" "$1"; source "$0/cluster/lib.sh" "$2"; echo "went on"' \
  "$(dirname "$0")" "$1" "$state" >"$work/out" 2>"$work/err"
rc=$?
((rc == 1)) && grep -qx 'FAIL: the test cluster is not whole' "$work/out" &&
  grep -q 'not whole; ended: munged .* node2-holder' "$work/out" && ! grep -q 'went on' "$work/out" ||
  fail "a test on the cluster did not fail for it (status $rc)"
echo "munged and node2's holder ended: $(head -n 1 "$CLUSTER_DIR/gone.log")"
