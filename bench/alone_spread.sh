#!/usr/bin/env bash
# How much a healthy pair's bandwidth alone scatters on the test cluster:
# ten pairs (inside leaves and across), each measured alone by
# exchange-probe as the sweep's jobs alone measure (0.5 s), one at a time,
# the ten in turn, ROUNDS times; then each pair's least, median and most
# of the slower way, and all of them together. With BUSY=1, two spinning
# processes keep both cores busy meanwhile. On a cluster that is up:
#   alone_spread.sh LAUNCHER_FILE STATE_FILE [ROUNDS]
set -u
source "$(dirname "$0")/../tests/lib.sh" "$1"
source "$(dirname "$0")/../tests/cluster/lib.sh" "$2"
source "$(dirname "$0")/stats.sh"
rounds=${3:-8}
probe=$CLUSTER_DIR/bin/exchange-probe
busy=()
trap 'kill "${busy[@]}" 2>/dev/null; rm -rf "$work"' EXIT
if [[ ${BUSY-} == 1 ]]; then
  for _ in 1 2; do
    sh -c 'while :; do :; done' &
    busy+=($!)
  done
fi
pairs=(node1-node2 node3-node4 node5-node6 node7-node8 node9-node10 node13-node14
  node1-node5 node2-node9 node6-node13 node10-node14)
for ((round = 1; round <= rounds; round++)); do
  for pair in "${pairs[@]}"; do
    on node1 salloc --quiet --nodelist="${pair%-*},${pair#*-}" --ntasks-per-node=1 --time=2 \
      srun "--mpi=$plugin" --ntasks=2 --ntasks-per-node=1 "$probe" --measure-time 0.5 2>/dev/null |
      grep -o 'bandwidth_bytes_per_s=[0-9.e+]*' | cut -d= -f2 | sort -g | head -1 |
      awk -v pair="$pair" '{ printf "%s %.0f\n", pair, $1 / 1e6 }'
  done
done >"$work/figures"
# spread LABEL FIGURES...: their least, median and most.
spread() {
  local label=$1 sorted
  shift
  mapfile -t sorted < <(printf '%s\n' "$@" | sort -n)
  printf '%-14s least %5d median %5d most %5d MB/s (%d)\n' "$label" "${sorted[0]}" \
    "$(printf '%s\n' "$@" | median)" "${sorted[-1]}" "${#sorted[@]}"
}
for pair in "${pairs[@]}"; do
  # shellcheck disable=SC2046
  spread "$pair" $(awk -v pair="$pair" '$1 == pair { print $2 }' "$work/figures")
done
# shellcheck disable=SC2046
spread all $(cut -d' ' -f2 "$work/figures")
