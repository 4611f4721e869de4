#!/usr/bin/env bash
# The shared library exports its interface and nothing else: every symbol it
# defines is a C function named pagefilter_*, a member of Filter or Modes, or
# pagefilter::filter or pagefilter::version; the only others allowed are the
# standard library's own template instances and type information, which
# have vague linkage and may be shared with every user.
#   tests/lib/exports.sh LIBRARY
set -euo pipefail

symbols=$(nm -D --defined-only "$1" | c++filt | cut -d' ' -f2-)
[ -n "$symbols" ] || { echo "no symbols in $1" >&2; exit 1; }
allowed='^[TW] (pagefilter_[a-z_]+|pagefilter::(Filter|Modes)::.*|pagefilter::(filter|version)(\[abi:cxx11\])?\(.*)$|^[WVu] .*\bstd::|^[WVu] typeinfo (name )?for '
unexpected=$(grep -Ev "$allowed" <<<"$symbols" || true)
if [ -n "$unexpected" ]; then
  echo "exported but not part of the interface:" >&2
  echo "$unexpected" >&2
  exit 1
fi
for name in pagefilter_create pagefilter_write pagefilter_finish pagefilter_reset pagefilter_destroy \
            pagefilter_filter_page pagefilter_error_string pagefilter_version; do
  grep -q "^T $name$" <<<"$symbols" || { echo "$name is not exported" >&2; exit 1; }
done
echo "$(wc -l <<<"$symbols") symbols, all of the interface"
