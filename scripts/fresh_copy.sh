# Sourced by the checks that build the project as a new user would: the
# source as a fresh clone has it, the files that git tracks (as they are in
# the working tree, so that edits not yet committed are checked too) and
# nothing else: no build directory, no file left over.
#
#   source scripts/fresh_copy.sh
#   fresh_copy "$scratch/pagefilter"

fresh_copy() {
  local destination=$1
  mkdir -p "$destination"
  git ls-files -z | tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$destination"
}
