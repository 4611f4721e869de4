/*
 * Chains up to two stages, whitespace then body, each made only when its mode is not Skip. With
 * both, a block passes through the whitespace stage into the between_ area and from there into the
 * body stage. reserve() sizes that area ahead so that transformBlock need not allocate, and
 * reset() rebuilds the stages from the kept modes.
 */
#include "lib/pipeline.h"

namespace pagefilter::lib {

Pipeline::Pipeline(Modes modes) : modes_(modes) { reset(); }

void Pipeline::reset() {
  whitespace_.reset();
  body_.reset();
  if (modes_.whitespace != WhitespaceMode::Skip) {
    whitespace_.emplace(static_cast<std::int32_t>(modes_.whitespace));
  }
  if (modes_.body != BodyMode::Skip) body_.emplace(static_cast<std::int32_t>(modes_.body));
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
    // With both modes Skip, the block is copied through unchanged.
    output.append(input, length);
  }
}

// What the whitespace stage held back until the end goes through the body stage first, and only
// then is the body stage finished, so no byte skips it.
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

}  // namespace pagefilter::lib
