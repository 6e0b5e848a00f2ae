#!/usr/bin/env bash
# exchange-sweep's mesh on the 16-host test cluster: every pair of the
# pattern in one MPI job first (exchange-mesh), then a job a pair for what
# it did not pass, as srun steps inside an allocation (one step of one task
# a node) and under mpiexec with --topology. Healthy, all pairs of 8 hosts
# pass in the mesh; with the path between node1 and node2 dead, that link
# alone is named; with node7's data link dead, that host alone; with
# leaf3's uplink dead and node6's link at 10 Mbit/s, under ring over all
# 16, that uplink alone is suspect and that host alone slow. The healthy
# case under both launchers, each fault under one. Nothing is left
# running. CASE picks one of healthy, dead_path, dead_host and uplink;
# all without it.
#   mesh.sh LAUNCHER_FILE STATE_FILE [CASE]
set -u
source "$(dirname "$0")/lib.sh" "$1"
source "$(dirname "$0")/cluster/lib.sh" "$2" "${3-}"
command -v jq >/dev/null || skip "jq is not installed"
((CLUSTER_SIZE == 16 && ${CLUSTER_LEAVES:-1} == 4)) ||
  skip "the mesh's checks need 16 hosts on 4 leaves, not $CLUSTER_SIZE on ${CLUSTER_LEAVES:-1}"
SWEEP=$CLUSTER_DIR/bin/exchange-sweep
for program in exchange-probe exchange-mesh; do
  [[ -x $CLUSTER_DIR/bin/$program ]] || fail "cluster_up did not copy $program in"
done
timeout=10
json=$CLUSTER_DIR/jobs/mesh.json
trap 'heal; rm -rf "$work"' EXIT

# sweep LAUNCH PATTERN COUNT [OPTIONS...]: one sweep over node1 to
# nodeCOUNT with the mesh first; its JSON in $json. Measured, but nothing
# alone (--alone 0: slow is a try below the bar in the rounds), as that
# is measure.sh's, and here it took 18 of a healthy sweep's 25 s; with
# MEASURE=no, nothing measured.
sweep() {
  local measuring=(--alone 0 --probe "$CLUSTER_DIR/bin/exchange-probe")
  [[ ${MEASURE-} == no ]] && measuring=(--no-measure)
  sweep_over "$1" "$3" --pattern "$2" --timeout "$timeout" --parallel 8 --json "$json" \
    "${measuring[@]}" --mesh "$CLUSTER_DIR/bin/exchange-mesh" "${@:4}"
}
found() {
  jq -c '{nodes: .suspect_nodes, links: (.suspect_links | map(sort)), uplinks: .suspect_uplinks,
    switches: .suspect_switches, undetermined, slow_nodes, slow_links: (.slow_links | map(sort)),
    slow_uplinks}' "$json"
}
nothing='{"nodes":[],"links":[],"uplinks":[],"switches":[],"undetermined":[],"slow_nodes":[],"slow_links":[],"slow_uplinks":[]}'
named() {
  local lists=$nothing
  while (($#)); do
    lists=$(jq -c --arg kind "$1" --argjson what "$2" '.[$kind] = $what' <<<"$lists")
    shift 2
  done
  echo "$lists"
}
# check LAUNCH PATTERN COUNT STATUS FOUND [OPTIONS...]; with $reported
# unset, the mesh need not have reported a pair (a library whose start
# waits on every host's data link never starts it).
check() {
  local launch=$1 pattern=$2 count=$3 status=$4 want=$5
  shift 5
  sweep "$launch" "$pattern" "$count" "$@"
  expect_found "$launch $pattern" "$status" "$want"
  jq -e --argjson least "${reported-0}" '.engine == "auto" and .mesh.problem == null and
    .mesh.pairs_reported >= $least' "$json" >/dev/null ||
    fail "$launch $pattern: the mesh: $(jq -c '.mesh' "$json")"
  expect_nothing_left
  echo "$launch $pattern over $count: status $rc after $seconds s; the mesh $(jq -c .mesh "$json");" \
    "$(jq '[.pairs[] | select(.attempts[0].engine == "mesh" and .attempts[0].verdict == "passed")] | length' "$json")" \
    "pairs passed in it"
}

# Healthy: every pair of all passes in the mesh itself.
if runs healthy; then
  for launch in srun mpiexec; do
    reported=56 check "$launch" all 8 0 "$nothing"
    in_mesh=$(jq '[.pairs[] | select(.attempts[0].engine == "mesh" and
      (.attempts[0].verdict == "passed" or .attempts[0].verdict == "slow"))] | length' "$json")
    ((in_mesh == 28)) || fail "$launch: $in_mesh of 28 pairs exchanged in the mesh: $(verdicts)"
  done
fi

# jobs_only_of NODE...: every pair that ran as a job has one of NODES in
# it: the meshes, split where held, ran every other pair. But for the
# held parts of four nodes, whose six pairs are jobs as splitting would
# take as many launches: beside the two NODES, each holds one pair of
# neither.
jobs_only_of() {
  local others small
  others=$(jq -r --argjson of "$(printf '%s\n' "$@" | jq -R . | jq -sc .)" \
    '[.pairs[] | select(any(.attempts[]; .engine == "pairs")) | select(.nodes - $of == .nodes) | .nodes | join("-")] | join(" ")' "$json")
  small=$(jq '[.mesh.left_to_jobs[]? | select(startswith("held mesh of 4 nodes (half of"))] | length' "$json")
  (($(wc -w <<<"$others") <= small)) ||
    fail "pairs not of $* ran as jobs: $others; the meshes: $(jq -c '.mesh | del(.meshes)' "$json")"
}

# One path dead: that link alone. The mesh may report none of it: MPICH
# 4.0 holds both ends of the path in MPI_Init, MPICH 4.2 every rank, and
# the meshes are split until the path is found. No tries again: the
# mesh's try and a job's, or a job's and its confirmation, are the
# evidence, and each try of a dead pair waits out its bound (the sweep's
# retries are the scenarios' and the tree's). Nothing measured: slowness
# is measure.sh's, and on this busy machine healthy pairs measured at once
# spread from 32 to 1,336 MB/s, below any bar that names half speed.
if runs dead_path; then
  blackhole node1 node2
  timeout=4
  MEASURE=no check srun all 8 1 "$(named links '[["node1","node2"]]')" --retries 0 --mesh-start 12
  jobs_only_of node1 node2
  heal
fi

# One host's data link dead, all pairs of 16: named, and only its own
# pairs (and their confirmations) run as jobs. MPICH 4.0 holds every rank
# of a mesh with it in, and the meshes are split until it is found; Open
# MPI reports its pairs failed.
if runs dead_host; then
  isolate node7
  timeout=3
  MEASURE=no check srun all 16 1 "$(named nodes '["node7"]')" --retries 0 --mesh-start 12
  jobs_only_of node7
  if (($(jq .mesh.held "$json") > 0)); then
    [[ $(jq -c .mesh.holders "$json") == '["node7"]' ]] || fail "holding: $(jq -c .mesh.holders "$json")"
  fi
  heal
fi

# A bar of 0.1: beside CI's other lane a healthy pair alone once measured
# 0.56 of its reference in three turns running (and another 0.73, named
# slow under the uplink's default bar); a host at 10 Mbit/s is a
# five-hundredth.
if runs uplink; then
  uplink_down 3
  slow_host node6 10mbit
  check srun ring 16 1 "$(named uplinks '["leaf3"]' slow_nodes '["node6"]')" --slow-bandwidth 0.1
  heal
fi
all_cases_ran
