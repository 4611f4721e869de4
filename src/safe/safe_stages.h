// The rendering-safe profile: the whitespace stage and the body filter
// stage over a page, either alone or both.
#pragma once

#include <cstdint>
#include <optional>

#include "core/block_output.h"
#include "core/block_transform.h"
#include "core/markup_masks.h"
#include "core/modes.h"
#include "safe/safe_body.h"
#include "safe/safe_whitespace.h"
#include "simd/implementation.h"

namespace pagefilter::detail {

// Each 64-byte chunk goes through both stages at once where they can take
// it on masks: one classification, one walk of the tokenizer, the
// decisions of both stages on the masks, one compaction. The whitespace
// stage changes no byte that steers the tokenizer (a dropped tab between
// two words leaves a space), so the tokenizer reads its output as it reads
// its input, and one walk serves both. Elsewhere (the page's first bytes, a
// comment opener, what only the bytes after a chunk can settle) a few
// bytes go through the two stages' per-byte rules chained. The output is
// that of the two rules chained, and never depends on where blocks or
// chunks fall.
class SafeStages final : public BlockTransform {
 public:
  // At most one of the modes is Skip; `implementation` must be one that
  // this processor can run (the reference chains the rules byte by byte).
  SafeStages(WhitespaceMode whitespace, BodyMode body, Implementation implementation = bestImplementation());

  // The most that finish() gives: a space that the whitespace stage owes,
  // and what the body stage holds, a '<' and what follows it and two spaces
  // or tabs that a dropped break may take the place of.
  static constexpr std::int32_t kMaxFinishOutput = 1 + SafeBody::kHeldBytes + 2;

  // At most length + kMaxOutputPastInput output bytes.
  void transformBlock(const unsigned char* input, std::int32_t length, BlockOutput& output) override;
  void finish(BlockOutput& output) override;

 private:
  static constexpr std::int32_t kChainedStep = 16;

  // chunk[0 .. 64) through both stages on masks, SafeBody::kAhead bytes
  // of the block readable from it; how many bytes it took (it stops before
  // a comment opener), none where they cannot take it so.
  std::int32_t fusedChunk(const unsigned char* chunk, BlockOutput& output);
  // bytes[0 .. length) through the two rules chained.
  void chained(const unsigned char* bytes, std::int32_t length, BlockOutput& output);

  // The block output can hold what both stages may hold back and give.
  static_assert(kMaxFinishOutput <= kMaxOutputPastInput);

  const MarkupKernels* kernels_;
  std::optional<SafeWhitespace> whitespace_;
  std::optional<SafeBody> body_;
  // Where the whitespace stage's tokenizer walked a chunk for both, the body
  // stage's is brought up to date before it steps on its own.
  bool bodyTokenizerBehind_ = false;
  MarkupMasks masks_;  // of the chunk being taken
};

}  // namespace pagefilter::detail
