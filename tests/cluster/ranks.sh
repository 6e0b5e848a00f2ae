# Sourced by cluster.sh, lib.sh and cluster_not_whole.sh: the test
# cluster's hosts, and what runs on them.

# host_ns ID HOST: the network namespace of host number HOST of cluster ID.
host_ns() {
  echo "exchange-$1-node$2"
}
# host_pids ID HOST: the processes on that host.
host_pids() {
  ip netns pids "$(host_ns "$1" "$2")" 2>/dev/null
}

# A rank still running this long waits on a dead partner: a healthy pair
# ends within a second, and in CI's run of every cluster case none that
# ended after two seconds had used the CPU (docs/measured.md).
stuck_after=2

# stuck_ranks ID HOSTS [AGE]: "PID NICE" for each rank of the exchange
# (exchange, or exchange.NAME as the sweep looks for it) on cluster ID's
# HOSTS hosts that has run AGE seconds or more (default stuck_after).
stuck_ranks() {
  local host
  for ((host = 1; host <= $2; host++)); do host_pids "$1" "$host"; done |
    xargs -r ps -o pid=,etimes=,nice=,comm= -p 2>/dev/null |
    awk -v age="${3:-$stuck_after}" '$2 >= age && $4 ~ /^exchange(\.[a-z]+)?$/ { print $1, $3 }'
}

# cluster_gone DIR: each of the cluster's own processes (its hosts'
# holders, munged, Slurm's daemons, the settler, as cluster.sh listed them
# in DIR) no longer running, as "NAME (PID)" on one line. Without a process
# of its own: the settler asks twice a second.
cluster_gone() {
  local name pid stat
  [[ -r $1/processes ]] || return 0
  while read -r name pid; do
    stat=
    read -r stat 2>/dev/null <"/proc/$pid/stat"
    stat=${stat##*) }
    [[ -n $stat && $stat != Z* ]] || printf '%s ' "$name" "($pid)"
  done <"$1/processes"
}
