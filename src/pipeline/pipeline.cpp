/*
 * Each reset() decides which single transformer holds the filter's state. The safe profile with
 * any stage gets SafeStages, both exact stages get FusedFilter, and one stage gets its own
 * transformer. With neither stage, no variant holds one. transformBlock and finish check the
 * variants in the same order and call whichever one is set.
 */
#include "pipeline/pipeline.h"

namespace pagefilter::detail {

Pipeline::Pipeline(WhitespaceMode whitespace, BodyMode body, Profile profile)
    : whitespaceMode_(whitespace), bodyMode_(body), profile_(profile) {
  // Building goes through reset(), so a new pipeline and a reset one start from the same
  // transformer.
  reset();
}

void Pipeline::reset() {
  // Clearing all three variants first leaves at most one of them set, and drops any state carried
  // from earlier blocks.
  whitespace_.emplace<std::monostate>();
  body_.emplace<std::monostate>();
  both_.emplace<std::monostate>();
  const bool whitespace = whitespaceMode_ != WhitespaceMode::Skip;
  const bool body = bodyMode_ != BodyMode::Skip;
  // The safe profile is tested first, so it wins even when only one stage runs.
  if (profile_ == Profile::Safe && (whitespace || body)) {
    both_.emplace<SafeStages>(whitespaceMode_, bodyMode_);
  } else if (whitespace && body) {
    both_.emplace<FusedFilter>(whitespaceMode_, bodyMode_);
  } else if (whitespace) {
    whitespace_.emplace<WhitespaceNormaliser>(whitespaceMode_);
  } else if (body) {
    body_.emplace<BodyFilter>(bodyMode_);
  }
}

void Pipeline::transformBlock(const unsigned char* input, std::int32_t length,
                              BlockOutput& output) {
  if (both_.index() != 0) {
    both([&](auto& stages) { stages.transformBlock(input, length, output); });
  } else if (hasWhitespace()) {
    whitespace([&](auto& stage) { stage.transformBlock(input, length, output); });
  } else if (hasBody()) {
    body([&](auto& stage) { stage.transformBlock(input, length, output); });
  } else {
    // Both stages are Skip here: the block is copied as it is.
    output.append(input, length);
  }
}

void Pipeline::finish(BlockOutput& output) {
  // With no transformer, finish adds no output.
  if (both_.index() != 0) {
    both([&](auto& stages) { stages.finish(output); });
  } else if (hasWhitespace()) {
    whitespace([&](auto& stage) { stage.finish(output); });
  } else if (hasBody()) {
    body([&](auto& stage) { stage.finish(output); });
  }
}

}  // namespace pagefilter::detail
