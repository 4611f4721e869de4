# Sourced by the scripts that make scratch directories or start processes
# that outlive their last command (a wine server, a fuzzer, a cluster).
#
#   source scripts/cleanup.sh
#   scratch=$(mktemp -d ...); at_exit rm -rf "$scratch"
#   at_exit stop_something       # runs before the rm above: last in, first out
#
# The registered commands run when the script exits, in reverse order, each
# with its output discarded. They can never change the script's exit status:
# a check that passed stays passed while it cleans up, and one that failed
# keeps its own status.

cleanup_commands=()

at_exit() {
  local quoted
  printf -v quoted '%q ' "$@"
  cleanup_commands+=("$quoted")
}

# Removes a directory even while a process that is still stopping writes one
# last file into it.
remove_tree() {
  local tries
  for tries in 1 2 3 4 5; do
    rm -rf -- "$1" 2>/dev/null && return 0
    sleep 1
  done
  return 1
}

run_cleanup_commands() {
  local status=$? i
  set +e
  for ((i = ${#cleanup_commands[@]} - 1; i >= 0; i--)); do
    eval "${cleanup_commands[i]}" >/dev/null 2>&1
  done
  exit "$status"
}
trap run_cleanup_commands EXIT
