// Filters standard input to standard output in modes 2 and 6, 64 KB at a time.
#include <pagefilter/pagefilter.hpp>

#include <cstdio>
#include <string_view>

int main() {
  pagefilter::Filter filter(pagefilter::Modes::fromNumbers(2, 6));
  auto out = [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); };
  static char chunk[65536];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, stdin)) filter.write({chunk, n}, out);
  filter.finish(out);
  return std::ferror(stdin) || std::fflush(stdout) != 0 ? 1 : 0;
}
