# Sourced by the stand-ins' users. ours PID: whether process PID belongs to
# this run of the stand-ins (its environment names this STANDIN_DIR): a pid
# from a step's file may be another process's by now, in another test, on
# a machine whose pids wrap at 32,768. Builtins only, as it is called in
# loops that must keep up with the sweep on a loaded machine.
ours() {
  local entry
  while IFS= read -r -d '' entry; do
    [[ $entry == "STANDIN_DIR=$STANDIN_DIR" ]] && return 0
  done 2>/dev/null <"/proc/$1/environ"
  return 1
}
