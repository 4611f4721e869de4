#!/usr/bin/env bash
# A page just over 2^31 bytes, checked against independent tools. It is
# sparse: text at its start, across the 2^31 offset and at its end, NUL bytes
# between. Needs about 4.5 GB of free space under ${TMPDIR:-/tmp}.
#   large_input.sh PATH-TO-PAGEFILTER
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/../../scripts/cleanup.sh"
dir=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-large-XXXXXX")
at_exit remove_tree "$dir"
cd "$dir"

size=$(( (1 << 31) + 4096 ))
printf '<html>\t<body>\n\tstart\ttext ' > abcx0_
truncate -s $(( (1 << 31) - 8 )) abcx0_
printf 'across\t2^31\tboundary' >> abcx0_
truncate -s $(( size - 16 )) abcx0_
# The only line break of the body comes after more than 2^31 bytes of text:
# a count that wrapped to a negative number would drop it.
printf 'end\ttext\nlast' >> abcx0_
[ "$(stat -c %s abcx0_)" -gt $(( 1 << 31 )) ]

run() {
  printf '%s\n%s\n' "$1" "$2" > config.ini
  local status=0
  "$program" > printed 2>&1 || status=$?
  if [ "$status" -ne 0 ] || [ "$(cat eflag.ini)" != 0 ] || [ -s printed ]; then
    echo "modes $1/$2: exit $status, eflag.ini '$(cat eflag.ini)', printed: $(head -c 200 printed)" >&2
    exit 1
  fi
}
same() {  # same EXPECTED-COMMAND FILE DESCRIPTION
  if ! cmp "$2" <(eval "$1"); then
    echo "$3: $2 differs" >&2
    exit 1
  fi
  echo "ok: $3"
}

run 1 7
same "tr -d '\t' < abcx0_" abcx1_ "mode 1 removes every tab and nothing else"
# abcx1_ now holds no comment and one body line break: every body mode must
# leave it as it is.
for body in 4 5 6; do
  rm -f abcx2_
  run 3 "$body"
  same "cat abcx1_" abcx2_ "mode 3/$body leaves a comment-free page with one long line as it is"
done
echo "large input: all checks passed"
