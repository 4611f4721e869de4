#include "safe/safe_stages.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace pagefilter::detail {

SafeStages::SafeStages(WhitespaceMode whitespace, BodyMode body, Implementation implementation)
    : kernels_(kernelsOf(implementation).markup) {
  assert(whitespace != WhitespaceMode::Skip || body != BodyMode::Skip);
  assert(whyUnavailable(implementation) == nullptr);
  if (whitespace != WhitespaceMode::Skip) whitespace_.emplace(whitespace);
  if (body != BodyMode::Skip) body_.emplace(body);
}

void SafeStages::transformBlock(const unsigned char* input, std::int32_t length, BlockOutput& output) {
  std::int32_t position = 0;
  if (kernels_ != nullptr) {
    // A chunk goes on masks where the bytes after it that may name a tag
    // are in the block; the last few bytes go byte by byte.
    while (length - position >= SafeBody::kAhead) {
      std::int32_t taken = fusedChunk(input + position, output);
      if (taken == 0) {
        // A few bytes chained, enough to settle a comment opener or a body
        // tag in most cases, and then whole chunks again.
        taken = kChainedStep;
        chained(input + position, taken, output);
      }
      position += taken;
    }
  }
  if (position < length) chained(input + position, length - position, output);
}

std::int32_t SafeStages::fusedChunk(const unsigned char* chunk, BlockOutput& output) {
  if (whitespace_ && !whitespace_->chunkReady()) return 0;
  const bool inBody = body_ && body_->chunkReady();
  if (body_ && !inBody && !body_->headChunkReady()) return 0;
  // The classification sets every mask: the one kept between chunks needs
  // no clearing first.
  MarkupMasks& masks = masks_;
  kernels_->classify(chunk, masks);
  if (masks.escape != 0) return 0;
  // The body tag's '<' is followed by the same byte in the whitespace
  // stage's output: that stage changes no byte after a '<' into a letter.
  if (body_ && !inBody && SafeBody::mayHoldBodyTag(chunk, masks.less)) return 0;
  // The whitespace stage's tokenizer walks for both; the body stage's is
  // brought up to date when it next steps on its own.
  HtmlTokenizer& walker = whitespace_ ? whitespace_->tokenizer() : body_->tokenizer();
  const bool afterCr = walker.dataAfterCr();
  const ChunkClasses classes = walker.walk(chunk, masks, inBody && body_->stripsComments());
  if (classes.end == 0) return 0;  // a comment opener first: nothing stepped
  unsigned char patched[HtmlTokenizer::kChunk];
  ChunkBytes kept{chunk, classes.end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << classes.end) - 1U};
  if (whitespace_) {
    kept = whitespace_->decideChunk(chunk, masks, classes.text | classes.tag, classes.end, patched);
    // Tabs dropped at the chunk's end, in data: for the body stage, whose
    // tokenizer this one becomes, the last byte of data is the last one
    // kept (as the per-byte rule sets it back).
    const std::int32_t lastKept = kept.keep == 0 ? -1 : 63 - std::countl_zero(kept.keep);
    if (walker.state() == HtmlTokenizer::State::Data && lastKept < classes.end - 1) {
      walker.setDataAfterCr(lastKept < 0 ? afterCr : chunk[lastKept] == '\r');
    }
  }
  if (inBody) kept = body_->decideChunk(kept, masks, classes, chunk, patched);
  if (body_ && whitespace_) bodyTokenizerBehind_ = true;
  if (kept.prefixLength > 0) output.append(kept.prefix, kept.prefixLength);
  output.commit(kernels_->pack(kept.from, kept.keep, output.end()));
  return classes.end;
}

void SafeStages::chained(const unsigned char* bytes, std::int32_t length, BlockOutput& output) {
  if (bodyTokenizerBehind_) {
    body_->tokenizer() = whitespace_->tokenizer();
    bodyTokenizerBehind_ = false;
  }
  for (std::int32_t i = 0; i < length; ++i) {
    if (!whitespace_) {
      body_->step(bytes[i], output);
      continue;
    }
    const SafeWhitespace::Emitted between = whitespace_->step(bytes[i]);
    for (std::int32_t k = 0; k < between.count; ++k) {
      if (body_) {
        body_->step(between.bytes[k], output);
      } else {
        output.append(between.bytes[k]);
      }
    }
  }
}

void SafeStages::finish(BlockOutput& output) {
  if (bodyTokenizerBehind_) {
    body_->tokenizer() = whitespace_->tokenizer();
    bodyTokenizerBehind_ = false;
  }
  if (whitespace_) {
    const SafeWhitespace::Emitted last = whitespace_->finish();
    for (std::int32_t k = 0; k < last.count; ++k) {
      if (body_) {
        body_->step(last.bytes[k], output);
      } else {
        output.append(last.bytes[k]);
      }
    }
  }
  if (body_) body_->finish(output);
}

}  // namespace pagefilter::detail
