# Sourced by the benchmark scripts: the LF and CR LF pages of
# bench/make_corpus.py, $size bytes each, made once under
# ${TMPDIR:-/tmp}/pagefilter-bench and kept for later runs. Sets $corpus.
corpus=${TMPDIR:-/tmp}/pagefilter-bench
mkdir -p "$corpus"
[ "$(stat -c %s "$corpus/lf.html" 2>/dev/null || echo 0)" = "$size" ] ||
  /usr/bin/python3 bench/make_corpus.py --size "$size" "$corpus/lf.html"
[ "$(stat -c %s "$corpus/crlf.html" 2>/dev/null || echo 0)" = "$size" ] ||
  /usr/bin/python3 bench/make_corpus.py --crlf --size "$size" "$corpus/crlf.html"
