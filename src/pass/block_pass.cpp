#include "pass/block_pass.h"

#include <cstdio>
#include <memory>

namespace pagefilter {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Unbuffered: a block goes to and from the operating system in one call,
// straight from our own areas, and a failed write is seen at fwrite itself.
File openUnbuffered(const char* name, const char* mode) {
  File file(std::fopen(name, mode));
  if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

bool writeAll(std::FILE* out, const BlockOutput& output) {
  const auto count = static_cast<std::size_t>(output.length());
  if (count == 0) return true;  // a block with no output gets no write
  return std::fwrite(output.data(), 1, count, out) == count;
}

// Reads the input to its end. fread keeps reading until it has the whole
// block, so every block but the last is exactly kBlockSize bytes; a short
// count means end of file or a read error, and ferror tells which.
bool pump(std::FILE* in, std::FILE* out, BlockTransform& transform) {
  const auto input = std::make_unique_for_overwrite<unsigned char[]>(kBlockSize);
  BlockOutput output;
  for (;;) {
    const std::size_t count = std::fread(input.get(), 1, kBlockSize, in);
    if (count > 0) {
      output.clear();
      transform.transformBlock(input.get(), static_cast<std::int32_t>(count), output);
      if (!writeAll(out, output)) return false;
    }
    if (count < static_cast<std::size_t>(kBlockSize)) {
      // The input did not end: what is held back stays unwritten, and the
      // failure is reported.
      if (std::ferror(in)) return false;
      break;
    }
  }
  output.clear();
  transform.finish(output);
  return writeAll(out, output);
}

}  // namespace

RunStatus BlockPass::run(const char* inputName, const char* outputName,
                         BlockTransform* transform) {
  File in = openUnbuffered(inputName, "rb");
  if (!in) return kFailure;
  File out = openUnbuffered(outputName, "wb");
  if (!out) return kFailure;

  bool ok = transform == nullptr || pump(in.get(), out.get(), *transform);
  in.reset();
  // Closing is the last chance for the file system to report a lost write.
  if (std::fclose(out.release()) != 0) ok = false;
  return ok ? kSuccess : kFailure;
}

}  // namespace pagefilter
