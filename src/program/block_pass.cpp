#include "program/block_pass.h"

#include <cstdio>
#include <memory>
#include <new>

#include "program/stage_files.h"

namespace pagefilter::program {
namespace {

bool writeAll(std::FILE* out, const BlockOutput& output) {
  const auto count = static_cast<std::size_t>(output.length());
  if (count == 0) return true;  // a block with no output gets no write
  return std::fwrite(output.data(), 1, count, out) == count;
}

// Reads the input to its end. fread keeps reading until it has the whole
// block, so every block but the last is exactly kBlockSize bytes; a short
// count means end of file or a read error, and ferror tells which.
bool pump(std::FILE* in, std::FILE* out, BlockTransform& transform, unsigned char* input,
          BlockOutput& output) {
  for (;;) {
    const std::size_t count = std::fread(input, 1, kBlockSize, in);
    if (count > 0) {
      output.clear();
      transform.transformBlock(input, static_cast<std::int32_t>(count), output);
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
  File in = openStageInput(inputName);
  if (!in) return kFailure;

  // Both areas exist before the output is opened, so that a lack of memory
  // fails the stage with its output untouched.
  std::unique_ptr<unsigned char[]> input;
  std::unique_ptr<BlockOutput> output;
  if (transform != nullptr) {
    input.reset(new (std::nothrow) unsigned char[kBlockSize]);
    output.reset(new (std::nothrow) BlockOutput(std::nothrow));
    if (!input || !output || !output->allocated()) return kFailure;
  }

  File out = openStageOutput(outputName, in.get());
  if (!out) return kFailure;

  bool ok = transform == nullptr || pump(in.get(), out.get(), *transform, input.get(), *output);
  in.reset();
  // Closing is the last chance for the file system to report a lost write.
  if (std::fclose(out.release()) != 0) ok = false;
  return ok ? kSuccess : kFailure;
}

}  // namespace pagefilter::program
