# Sourced by the benchmark's stand-in scripts, with $build set: the
# stand-ins and the sweep of that build tree, and a scratch directory for
# the stand-ins' state, removed on exit.
bin=$build/tests/standin-bin
sweep=$build/sweep/exchange-sweep
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export STANDIN_DIR=$work
mkdir "$work/steps"
# fresh_standins: the last sweep's stand-in state gone. Thousands of nodes
# leave more files than a command line holds.
fresh_standins() {
  find "$work" -maxdepth 1 -name 'tries.*' -delete
  find "$work/steps" -mindepth 1 -delete
}
