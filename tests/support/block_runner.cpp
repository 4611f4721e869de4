/*
 * Feeds the input to a transform block by block, split at the given cuts and again every
 * kBlockSize bytes, then calls finish. It gathers all output and the input offset of the first
 * block whose output passed its limit.
 */
#include "support/block_runner.h"

#include <algorithm>
#include <memory>

namespace pagefilter::test {
namespace {

void appendOutput(BlockRun& run, const detail::BlockOutput& output, std::size_t limit, std::size_t at) {
  // Only the first overflow is recorded, so overflowAt keeps the earliest offset.
  if (static_cast<std::size_t>(output.length()) > limit && run.overflowAt == std::string::npos) {
    run.overflowAt = at;
  }
  run.output.append(reinterpret_cast<const char*>(output.data()),
                    static_cast<std::size_t>(output.length()));
}

}  // namespace

BlockRun runInBlocks(BlockTransform& transform, std::string_view input,
                     const std::vector<std::size_t>& cuts, std::size_t margin, OutputAreas areas) {
  std::vector<std::size_t> bounds{0};
  for (const std::size_t cut : cuts) {
    // Cuts that do not rise, repeat, or fall at 0 or at the end are skipped, so no block is empty:
    // cuts {0,3,3,2} on 5 bytes give bounds 0, 3, 5.
    if (cut > bounds.back() && cut < input.size()) bounds.push_back(cut);
  }
  bounds.push_back(input.size());

  BlockRun run;
  // One output area for every run: allocating 200 KB each time would cost
  // more than most runs (the fuzz targets make millions of them).
  using detail::BlockOutput;
  static thread_local const auto shared =
      std::make_unique_for_overwrite<unsigned char[]>(BlockOutput::kCapacity + BlockOutput::kSlack);
  std::unique_ptr<unsigned char[]> exact;
  // The area for the output of `length` input bytes.
  const auto outputFor = [&](std::size_t length) -> BlockOutput {
    if (areas == OutputAreas::Shared) return BlockOutput(shared.get(), BlockOutput::kCapacity);
    // Room is the length plus margin, 64 + 3 = 67 for a full 64-byte block; kSlack bytes are
    // allocated past it but not counted as room.
    const auto room = static_cast<std::int32_t>(length + margin);
    exact = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(room + BlockOutput::kSlack));
    return BlockOutput(exact.get(), room);
  };
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    for (std::size_t begin = bounds[i]; begin < bounds[i + 1];) {
      const std::size_t size = std::min<std::size_t>(bounds[i + 1] - begin, detail::kBlockSize);
      const auto block = std::make_unique<unsigned char[]>(size);
      std::copy_n(input.data() + begin, size, block.get());
      BlockOutput output = outputFor(size);
      transform.transformBlock(block.get(), static_cast<std::int32_t>(size), output);
      appendOutput(run, output, size + margin, begin);
      begin += size;
    }
  }
  // finish gets no input, so its output may be at most margin bytes; an overflow there reports
  // input.size().
  BlockOutput output = outputFor(0);
  transform.finish(output);
  appendOutput(run, output, margin, input.size());
  return run;
}

}  // namespace pagefilter::test
