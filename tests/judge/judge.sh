#!/usr/bin/env bash
# Runs the DOM judge (judge.mjs; `judge.sh --help` lists its commands) after
# installing its npm packages from package-lock.json with npm ci into
# $PAGEFILTER_JUDGE_MODULES (by default build/judge-modules), once per
# change of the lock file. Node.js and npm are Debian's.
#
#   tests/judge/judge.sh check -w 2 -b 6 page.html
#   tests/judge/judge.sh run --pages 20000
#   tests/judge/judge.sh test        the judge's own tests (node --test)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
"$root/scripts/deps.sh" nodejs npm

modules=${PAGEFILTER_JUDGE_MODULES:-$root/build/judge-modules}
mkdir -p "$modules"
modules=$(cd "$modules" && pwd)
export PAGEFILTER_JUDGE_MODULES=$modules
(
  # Tests that run side by side install once.
  flock 9
  if ! cmp -s "$here/package-lock.json" "$modules/installed-lock.json"; then
    cp "$here/package.json" "$here/package-lock.json" "$modules/"
    (cd "$modules" && npm ci --silent --no-audit --no-fund --prefer-offline >&2)
    cp "$here/package-lock.json" "$modules/installed-lock.json"
  fi
) 9>"$modules/.install-lock"
if [[ "${1:-}" == test ]]; then
  shift
  # The files by name: node 18's --test on a folder would take every .mjs.
  exec node --test "$@" "$here"/test/*.test.mjs
fi
exec node "$here/judge.mjs" "$@"
