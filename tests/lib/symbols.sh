#!/usr/bin/env bash
# The libraries hold the filter and nothing of a program.
#   tests/lib/symbols.sh SHARED-LIBRARY STATIC-LIBRARY
# - The shared library exports its interface and nothing else: every symbol
#   it defines is a C function named pagefilter_*, a member of Filter or
#   Modes, or pagefilter::filter, version, versionNumber or kernels. Not even the
#   standard library's template instances and type information that its code
#   happens to use: exported, they would become part of its ABI, and a
#   caller's own copies would bind to them.
# - In both libraries, every symbol of the project's own is either of the
#   interface or lies in pagefilter::detail, so that a reader of nm tells
#   them apart at a glance.
# - Neither holds any part of the file program: none of its functions, and
#   none of the names of its files.
set -euo pipefail
shared=$1 static=$2

symbols=$(nm -D --defined-only "$shared" | c++filt | cut -d' ' -f2-)
[ -n "$symbols" ] || { echo "no symbols in $shared" >&2; exit 1; }
interface='pagefilter_[a-z_]+|pagefilter::(Filter|Modes)::.*|pagefilter::(filter|version|versionNumber|kernels)(\[abi:cxx11\])?\(.*'
allowed="^T ($interface)$"
unexpected=$(grep -Ev "$allowed" <<<"$symbols" || true)
if [ -n "$unexpected" ]; then
  echo "exported but not part of the interface:" >&2
  echo "$unexpected" >&2
  exit 1
fi
for name in pagefilter_create pagefilter_write pagefilter_flush pagefilter_finish pagefilter_reset \
            pagefilter_destroy pagefilter_filter_page pagefilter_error_string pagefilter_version \
            pagefilter_version_number pagefilter_kernels pagefilter_create_profile pagefilter_filter_page_profile; do
  grep -q "^T $name$" <<<"$symbols" || { echo "$name is not exported" >&2; exit 1; }
done
echo "$shared: $(wc -l <<<"$symbols") symbols exported, all of the interface"

# What the mode table's header defines inline is of the interface too.
modes='pagefilter::(whitespaceModeOf|bodyModeOf|profileOf)\(int\)|pagefilter::k(Whitespace|Body)ModeNames|pagefilter::modeNumberOf<.*'
for library in "$shared" "$static"; do
  # The project's own symbols, by their mangled names (those of the
  # namespace pagefilter, not the standard library's instances for its
  # types): those outside pagefilter::detail (and outside the files' own
  # anonymous namespaces, which no other object sees) must be of the
  # interface.
  own=$(nm --defined-only "$library" 2>/dev/null | awk 'NF >= 2 { print $NF }' |
        grep -E '^_Z(N|NK|ZN|ZNK|GVZN|T[VIS]N)10pagefilter' |
        grep -Ev '10pagefilter(6detail|12_GLOBAL__N_)' | c++filt | sort -u |
        grep -Ev "^($interface|$modes)$" || true)
  if [ -n "$own" ]; then
    echo "$library: symbols outside the interface and outside pagefilter::detail:" >&2
    echo "$own" | head -20 >&2
    exit 1
  fi
  program=$(nm -C "$library" 2>/dev/null | grep -E 'pagefilter::program|runWhitespaceStage|runBodyFilterStage|BlockPass|runSequence|writeStatus|readConfig|parseConfig|ConfigModes' || true)
  if [ -n "$program" ]; then
    echo "$library holds parts of the file program:" >&2
    echo "$program" | head -20 >&2
    exit 1
  fi
  names=$(strings -a "$library" | grep -E 'abcx[0-2]_|eflag\.ini|config\.ini' || true)
  if [ -n "$names" ]; then
    echo "$library holds the names of the file program's files:" >&2
    echo "$names" | head >&2
    exit 1
  fi
  echo "$library: no part of the file program, and nothing of the project's own outside the interface but in pagefilter::detail"
done
