#include "pipeline/safe_stages.h"

#include <cassert>

#include "core/bytes.h"

namespace pagefilter::detail {

SafeStages::SafeStages(WhitespaceMode whitespace, BodyMode body, Implementation implementation)
    : kernels_(kernelsOf(implementation).markup), whitespace_(whitespace, implementation), body_(body, implementation) {
  assert(whitespace != WhitespaceMode::Skip && body != BodyMode::Skip);
}

void SafeStages::transformBlock(const unsigned char* input, std::int32_t length, BlockOutput& output) {
  std::int32_t position = 0;
  while (length - position >= MarkupTokenizer::kChunk) {
    std::int32_t taken = fusedChunk(input + position, output);
    if (taken == 0) {
      // A few bytes chained, enough to settle a comment opener or a body
      // tag in most cases, and then whole chunks again.
      taken = kChainedStep;
      chainedChunk(input + position, taken, output);
    }
    position += taken;
  }
  if (position < length) chainedChunk(input + position, length - position, output);
}

std::int32_t SafeStages::fusedChunk(const unsigned char* chunk, BlockOutput& output) {
  if (kernels_ == nullptr || !whitespace_.chunkReady()) return 0;
  const bool body = body_.chunkReady();
  if (!body && !body_.headChunkReady()) return 0;
  MarkupMasks masks;
  kernels_->classify(chunk, masks);
  // The body tag's '<' is followed by the same byte in the whitespace
  // stage's output: that stage changes no byte after a '<' into a letter.
  if (!body && SafeBodyFilter::mayHoldBodyTag(chunk, masks.less)) return 0;
  // The whitespace stage's markup walks for both; the body stage's is
  // brought up to date when it next steps on its own.
  const MarkupWalk walk = whitespace_.markup().walk(chunk, masks, body && body_.stripsComments());
  if (walk.end == 0) return 0;  // a comment opener first: nothing stepped
  bodyMarkupBehind_ = true;
  unsigned char patched[MarkupTokenizer::kChunk];
  ChunkBytes kept = whitespace_.decideChunk(chunk, masks, walk.changeable, walk.end, patched);
  if (body) kept = body_.decideChunk(kept, masks, walk, patched);
  if (kept.spaceFirst) output.append(bytes::kSpace);
  output.commit(kernels_->pack(kept.from, kept.keep, output.end()));
  // A walk that stopped before a comment opener took the bytes before it.
  return walk.end;
}

void SafeStages::chainedChunk(const unsigned char* chunk, std::int32_t length, BlockOutput& output) {
  syncBodyMarkup();
  BlockOutput between(between_, MarkupTokenizer::kChunk + kMaxOutputPastInput);
  whitespace_.transformBlock(chunk, length, between);
  if (between.length() > 0) body_.transformBlock(between.data(), between.length(), output);
}

void SafeStages::syncBodyMarkup() {
  if (bodyMarkupBehind_) {
    body_.markup() = whitespace_.markup();
    bodyMarkupBehind_ = false;
  }
}

void SafeStages::finish(BlockOutput& output) {
  syncBodyMarkup();
  BlockOutput between(between_, MarkupTokenizer::kChunk + kMaxOutputPastInput);
  whitespace_.finish(between);
  if (between.length() > 0) body_.transformBlock(between.data(), between.length(), output);
  body_.finish(output);
}

}  // namespace pagefilter::detail
