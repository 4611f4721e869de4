#include "pipeline/fused_filter.h"

#include <cassert>

#include "core/break_rule.h"
#include "core/bytes.h"

namespace pagefilter::detail {

FusedFilter::FusedFilter(WhitespaceMode whitespace, BodyMode body, Implementation implementation)
    : bodyMode_(body),
      dropTabs_(whitespace != WhitespaceMode::CollapseSpaces),
      collapseSpaces_(whitespace != WhitespaceMode::DropTabs),
      kernels_(&kernelsOf(implementation)) {
  assert(whitespace != WhitespaceMode::Skip && body != BodyMode::Skip);
  assert(whyUnavailable(implementation) == nullptr);
  const auto whitespaceIndex = static_cast<int>(whitespace) - static_cast<int>(WhitespaceMode::CollapseSpaces);
  const auto bodyIndex = static_cast<int>(body) - static_cast<int>(BodyMode::StripComments);
  headKernel_ = kernels_->fusedHead[whitespaceIndex];
  bodyKernel_ = kernels_->fusedBody[whitespaceIndex][bodyIndex];
}

// The kernels run while the state machines are at rest and stop where a byte
// needs the per-byte rule; that byte takes it, and the kernels go on.
void FusedFilter::transformBlock(const unsigned char* input, std::int32_t length, BlockOutput& output) {
  std::int32_t position = 0;
  while (position < length) {
    FusedKernel kernel = nullptr;
    if (!detector_.inBody()) {
      if (detector_.state() == 0) kernel = headKernel_;
    } else if (bodyMode_ == BodyMode::JoinLines || stripper_.idle()) {
      kernel = bodyKernel_;
    } else if (stripper_.inComment()) {
      // Inside a comment only a hyphen can change anything, in either stage:
      // the bytes before it are removed whatever the whitespace stage makes
      // of them, and the hyphen (no space, no tab) passes that stage and sets
      // its flag by itself, so the flag is left as it is until then.
      position = kernels_->findHyphen(input, length, position);
      if (position == length) return;
    }
    if (kernel != nullptr) {
      const FusedScan scan = kernel(input, length, position, output.end(), state_);
      output.commit(scan.written);
      position = scan.end;
      if (position == length) return;
    }
    stepByte(input[position++], output);
  }
}

void FusedFilter::finish(BlockOutput& output) {
  // A partial opener held at the end of the input is text, not a comment.
  if (bodyMode_ != BodyMode::JoinLines) stripper_.finish(output);
}

void FusedFilter::stepByte(unsigned char byte, BlockOutput& output) {
  // The whitespace stage (WhitespaceNormaliser's rule).
  const bool isSpace = byte == bytes::kSpace;
  const bool skip = (dropTabs_ && byte == bytes::kTab) || (collapseSpaces_ && isSpace && state_.previousWasSpace);
  state_.previousWasSpace = isSpace;
  if (skip) return;

  // The body stage. An LF right after a settled CR goes the same way; the
  // stripper is idle then (the CR reached the joiner or the detector), and
  // an LF would leave it idle.
  if (state_.pendingLf != PendingLf::None) {
    const PendingLf pending = state_.pendingLf;
    state_.pendingLf = PendingLf::None;
    if (byte == bytes::kLf) {
      if (pending == PendingLf::Keep) output.append(byte);
      return;
    }
  }
  if (!detector_.inBody()) {
    // Handed one byte alone, the detector settles a CR that ends the tag's
    // line at once and keeps its LF pending.
    detector_.feed(&byte, 1, 0, output);
    if (detector_.takePendingLf()) state_.pendingLf = PendingLf::Keep;
    return;
  }
  switch (bodyMode_) {
    case BodyMode::StripComments:
      if (stripper_.step(byte, output)) output.append(byte);
      return;
    case BodyMode::JoinLines:
      joinByte(byte, output);
      return;
    default:  // StripCommentsJoinLines: the bytes given back went out past the joiner
      if (stripper_.step(byte, output)) joinByte(byte, output);
      return;
  }
}

// The joiner's rule for one byte, with the byte after a CR left to the next
// call.
void FusedFilter::joinByte(unsigned char byte, BlockOutput& output) {
  if (byte != bytes::kCr && byte != bytes::kLf) {
    output.append(byte);
    state_.joined.countText();
    return;
  }
  const bool keep = state_.joined.passesBreak();
  if (keep) output.append(byte);
  if (byte == bytes::kCr) state_.pendingLf = keep ? PendingLf::Keep : PendingLf::Drop;
}

}  // namespace pagefilter::detail
