// Both stages of the rendering-safe profile, chunk by chunk.
#pragma once

#include <cstdint>

#include "body/safe_body_filter.h"
#include "core/block_output.h"
#include "core/block_transform.h"
#include "core/markup.h"
#include "core/modes.h"
#include "simd/implementation.h"
#include "whitespace/safe_whitespace_normaliser.h"

namespace pagefilter::detail {

// The whitespace stage and the body filter stage of the rendering-safe
// profile, each 64-byte chunk through both at once where both can take it
// on masks: one classification, one walk of the markup, the decisions of
// both stages on the masks, one compaction. The whitespace stage changes no
// byte that steers the markup (a dropped tab between two words leaves a
// space), so the markup of its output is the markup of its input and one
// walk serves both. Elsewhere (the page's first bytes, a comment opener, a
// space owed across a chunk's end) the chunk goes through the two stages
// chained. The output is that of the two chained, and never depends on
// where block boundaries fall.
class SafeStages final : public BlockTransform {
 public:
  // Neither mode is Skip; `implementation` must be one that this processor
  // can run (the reference chains the stages byte by byte).
  SafeStages(WhitespaceMode whitespace, BodyMode body, Implementation implementation = bestImplementation());

  // At most length + kMaxOutputPastInput output bytes, as with the stages
  // chained.
  void transformBlock(const unsigned char* input, std::int32_t length, BlockOutput& output) override;
  void finish(BlockOutput& output) override;

 private:
  static constexpr std::int32_t kChainedStep = 16;

  // Up to 64 bytes through both stages on masks (the walk stops before a
  // comment opener); how many it took, none where they cannot take them so.
  std::int32_t fusedChunk(const unsigned char* chunk, BlockOutput& output);
  // chunk[0 .. length) through the two stages chained.
  void chainedChunk(const unsigned char* chunk, std::int32_t length, BlockOutput& output);
  // The body stage's markup, left behind while the whitespace stage's
  // walked for both, brought up to date.
  void syncBodyMarkup();

  // A block's output: at most one space owed from the block before by the
  // whitespace stage, and what the body stage holds back and may owe.
  static_assert(1 + SafeBodyFilter::kHeldBytes + 1 <= kMaxOutputPastInput);

  const MarkupKernels* kernels_;
  SafeWhitespaceNormaliser whitespace_;
  SafeBodyFilter body_;
  bool bodyMarkupBehind_ = false;
  unsigned char between_[MarkupTokenizer::kChunk + kMaxOutputPastInput + BlockOutput::kSlack] = {};
};

}  // namespace pagefilter::detail
