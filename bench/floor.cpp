// The floor under pagefilter's design: both passes as plain copies in blocks
// of 200000 bytes, with no filtering at all. Run in a directory with abcx0_.
#include <cstdio>
#include <memory>

namespace {

bool copy(const char* from, const char* to) {
  constexpr std::size_t kBlock = 200000;
  std::FILE* in = std::fopen(from, "rb");
  std::FILE* out = in ? std::fopen(to, "wb") : nullptr;
  if (out == nullptr) return false;
  std::setvbuf(in, nullptr, _IONBF, 0);
  std::setvbuf(out, nullptr, _IONBF, 0);
  const auto block = std::make_unique<char[]>(kBlock);
  bool ok = true;
  std::size_t count;
  while ((count = std::fread(block.get(), 1, kBlock, in)) > 0) {
    ok = ok && std::fwrite(block.get(), 1, count, out) == count;
  }
  std::fclose(in);
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main() { return copy("abcx0_", "abcx1_") && copy("abcx1_", "abcx2_") ? 0 : 1; }
