#include "pipeline/pipeline.h"

namespace pagefilter::detail {

Pipeline::Pipeline(WhitespaceMode whitespace, BodyMode body) : whitespaceMode_(whitespace), bodyMode_(body) {
  reset();
}

void Pipeline::reset() {
  whitespace_.reset();
  body_.reset();
  if (whitespaceMode_ != WhitespaceMode::Skip) whitespace_.emplace(whitespaceMode_);
  if (bodyMode_ != BodyMode::Skip) body_.emplace(bodyMode_);
}

void Pipeline::reserve(std::int32_t length) {
  if (whitespace_ && body_) between_.reserve(length);
}

void Pipeline::transformBlock(const unsigned char* input, std::int32_t length,
                              BlockOutput& output) {
  if (whitespace_ && body_) {
    BlockOutput between = between_.outputFor(length);
    whitespace_->transformBlock(input, length, between);
    // A block whose spaces and tabs all went gives the body stage nothing.
    if (between.length() > 0) body_->transformBlock(between.data(), between.length(), output);
  } else if (whitespace_) {
    whitespace_->transformBlock(input, length, output);
  } else if (body_) {
    body_->transformBlock(input, length, output);
  } else {
    output.append(input, length);
  }
}

void Pipeline::finish(BlockOutput& output) {
  if (whitespace_ && body_) {
    BlockOutput between = between_.outputFor(0);
    whitespace_->finish(between);
    if (between.length() > 0) body_->transformBlock(between.data(), between.length(), output);
    body_->finish(output);
  } else if (whitespace_) {
    whitespace_->finish(output);
  } else if (body_) {
    body_->finish(output);
  }
}

}  // namespace pagefilter::detail
