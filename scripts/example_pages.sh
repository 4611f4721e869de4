# Sourced by the checks that hold a build to the file program's bytes:
#   example_pages DIR PROGRAM
# makes DIR/small (the bundled example) and DIR/large (600 copies of it,
# several blocks), each with modes 2 and 6, and runs PROGRAM in both, so
# that each holds the bytes a check compares with.
example_pages() {
  local dir=$1 program=$2 page
  for page in small large; do
    mkdir "$dir/$page"
    printf '2\n6\n' > "$dir/$page/config.ini"
  done
  cp examples/basic/abcx0_ "$dir/small/abcx0_"
  for _ in $(seq 600); do cat examples/basic/abcx0_; done > "$dir/large/abcx0_"
  for page in small large; do
    (cd "$dir/$page" && "$program")
  done
}
