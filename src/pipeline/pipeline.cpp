#include "pipeline/pipeline.h"

namespace pagefilter::detail {

Pipeline::Pipeline(WhitespaceMode whitespace, BodyMode body, Profile profile)
    : whitespaceMode_(whitespace), bodyMode_(body), profile_(profile) {
  reset();
}

void Pipeline::reset() {
  const bool safe = profile_ == Profile::Safe;
  if (!safe && whitespaceMode_ != WhitespaceMode::Skip && bodyMode_ != BodyMode::Skip) {
    fused_.emplace(whitespaceMode_, bodyMode_);
    whitespace_.emplace<std::monostate>();
    body_.emplace<std::monostate>();
    return;
  }
  fused_.reset();
  if (whitespaceMode_ == WhitespaceMode::Skip) {
    whitespace_.emplace<std::monostate>();
  } else if (safe) {
    whitespace_.emplace<SafeWhitespaceNormaliser>(whitespaceMode_);
  } else {
    whitespace_.emplace<WhitespaceNormaliser>(whitespaceMode_);
  }
  if (bodyMode_ == BodyMode::Skip) {
    body_.emplace<std::monostate>();
  } else if (safe) {
    body_.emplace<SafeBodyFilter>(bodyMode_);
  } else {
    body_.emplace<BodyFilter>(bodyMode_);
  }
}

void Pipeline::reserve(std::int32_t length) {
  if (hasWhitespace() && hasBody()) between_.reserve(length);
}

void Pipeline::transformBlock(const unsigned char* input, std::int32_t length,
                              BlockOutput& output) {
  if (fused_) {
    fused_->transformBlock(input, length, output);
  } else if (hasWhitespace() && hasBody()) {
    BlockOutput between = between_.outputFor(length);
    whitespace([&](auto& stage) { stage.transformBlock(input, length, between); });
    // A block whose spaces and tabs all went gives the body stage nothing.
    if (between.length() > 0) {
      body([&](auto& stage) { stage.transformBlock(between.data(), between.length(), output); });
    }
  } else if (hasWhitespace()) {
    whitespace([&](auto& stage) { stage.transformBlock(input, length, output); });
  } else if (hasBody()) {
    body([&](auto& stage) { stage.transformBlock(input, length, output); });
  } else {
    output.append(input, length);
  }
}

void Pipeline::finish(BlockOutput& output) {
  if (fused_) {
    fused_->finish(output);
  } else if (hasWhitespace() && hasBody()) {
    BlockOutput between = between_.outputFor(0);
    whitespace([&](auto& stage) { stage.finish(between); });
    if (between.length() > 0) {
      body([&](auto& stage) { stage.transformBlock(between.data(), between.length(), output); });
    }
    body([&](auto& stage) { stage.finish(output); });
  } else if (hasWhitespace()) {
    whitespace([&](auto& stage) { stage.finish(output); });
  } else if (hasBody()) {
    body([&](auto& stage) { stage.finish(output); });
  }
}

}  // namespace pagefilter::detail
