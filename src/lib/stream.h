// The streaming filter behind both interfaces: cuts the input into blocks of
// at most kBlockSize bytes and hands each block's output to a target, which
// decides where the output goes (lib/targets.h: a sink, a string, a caller's
// buffer).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "lib/block_area.h"
#include "pagefilter/pagefilter.hpp"
#include "pipeline/pipeline.h"

namespace pagefilter::detail {

// The one check of the numbers a filter is made with, for both interfaces:
// throws std::invalid_argument, naming the value and the values allowed, for
// a mode outside its stage's range or an unknown profile.
void checkSettings(int whitespace, int body, int profile);

// A Target gives, for a block of `length` input bytes, a BlockOutput with
// room for length + kMaxOutputPastInput bytes plus the slack (`outputFor`),
// takes the output back once it is filled (`take`), and takes the input
// unchanged when no stage runs (`passThrough`). Before the blocks of `size`
// input bytes it is told how many are coming (`expect`), so that it can make
// room for all of their output at once.
class Stream {
 public:
  // Whether a write() may be held back to gather small chunks: a caller that
  // hands over the whole input in one write says so, and nothing is
  // gathered.
  enum class Input { Part, Whole };

  // The most that a target is asked to hold beyond the input so far: the
  // room of one more block, or of finish(), which is that of a block of no
  // input. (The output so far never outgrows the input so far.)
  static constexpr std::size_t kRoomPastInput = kMaxOutputPastInput + BlockOutput::kSlack;

  explicit Stream(Modes modes, Profile profile = Profile::Exact)
      : modes_(checked(modes, profile)), profile_(profile), pipeline_(modes.whitespace, modes.body, profile) {}

  [[nodiscard]] Modes modes() const { return modes_; }
  [[nodiscard]] Profile profile() const { return profile_; }
  // False once finished, and after a call that ended early (by an exception
  // or a sink's refusal), until reset().
  [[nodiscard]] bool open() const { return phase_ == Phase::Open; }

  // The filter's own output area, for targets that cannot take the output
  // in place.
  BlockArea& outputArea() { return output_; }

  // Chunks shorter than kGatherBelow are gathered into blocks of
  // kGatherSize before they go through the stages: the scanning kernels
  // take the last stretch of every block at their per-byte rate, which on
  // chunks of a few KB costs far more than copying them (a 4 KB chunk took
  // 15% longer per byte than a 1 MB one, a 64 KB chunk no longer). The
  // output of a gathered chunk comes with a later write or with finish().
  static constexpr std::size_t kGatherBelow = 16384;
  static constexpr std::int32_t kGatherSize = 65536;

  template <class Target>
  void write(const unsigned char* data, std::size_t size, Target& target, Input input = Input::Part) {
    begin();
    if (pipeline_.passesUnchanged()) {
      if (size > 0) target.passThrough(data, size);
    } else if (input == Input::Part && size < kGatherBelow) {
      gather(data, size, target);
    } else {
      target.expect(static_cast<std::size_t>(gathered_) + size);
      flushGathered(target);
      transform(data, size, target);
    }
    phase_ = Phase::Open;
  }

  // Transforms what is gathered, without finishing the page.
  template <class Target>
  void flush(Target& target) {
    begin();
    flushGathered(target);
    phase_ = Phase::Open;
  }

  template <class Target>
  void finish(Target& target) {
    begin();
    if (!pipeline_.passesUnchanged()) {
      target.expect(static_cast<std::size_t>(gathered_));
      flushGathered(target);
      BlockOutput output = target.outputFor(0);
      pipeline_.finish(output);
      target.take(output);
    }
    phase_ = Phase::Finished;
  }

  void reset() {
    pipeline_.reset();
    gathered_ = 0;
    phase_ = Phase::Open;
  }

 private:
  enum class Phase { Open, Finished, Interrupted };
  // What finish() gives back fits the room of a block of no input.
  static_assert(Pipeline::kMaxFinishOutput <= kMaxOutputPastInput);

  static Modes checked(Modes modes, Profile profile) {
    checkSettings(static_cast<int>(modes.whitespace), static_cast<int>(modes.body), static_cast<int>(profile));
    return modes;
  }

  // Until the call completes, the stream counts as interrupted.
  void begin() {
    if (phase_ == Phase::Finished) {
      throw std::logic_error("pagefilter: the filter is finished; reset() it before writing again");
    }
    if (phase_ == Phase::Interrupted) {
      throw std::logic_error(
          "pagefilter: an earlier call on the filter did not complete; reset() it before writing again");
    }
    phase_ = Phase::Interrupted;
  }

  template <class Target>
  void transform(const unsigned char* data, std::size_t size, Target& target) {
    while (size > 0) {
      const auto length = static_cast<std::int32_t>(std::min<std::size_t>(size, kBlockSize));
      // Every allocation comes before the block is transformed, so that
      // nothing throws while the transformers' state moves on.
      BlockOutput output = target.outputFor(length);
      pipeline_.transformBlock(data, length, output);
      target.take(output);
      data += length;
      size -= static_cast<std::size_t>(length);
    }
  }

  template <class Target>
  void gather(const unsigned char* data, std::size_t size, Target& target) {
    if (size > 0 && !gatherArea_) {
      gatherArea_ = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(kGatherSize));
    }
    while (size > 0) {
      const std::size_t count = std::min(size, static_cast<std::size_t>(kGatherSize - gathered_));
      std::memcpy(gatherArea_.get() + gathered_, data, count);
      gathered_ += static_cast<std::int32_t>(count);
      data += count;
      size -= count;
      if (gathered_ == kGatherSize) flushGathered(target);
    }
  }

  template <class Target>
  void flushGathered(Target& target) {
    if (gathered_ == 0) return;
    const std::int32_t length = gathered_;
    gathered_ = 0;
    target.expect(static_cast<std::size_t>(length));
    transform(gatherArea_.get(), static_cast<std::size_t>(length), target);
  }

  Modes modes_;
  Profile profile_;
  Pipeline pipeline_;
  BlockArea output_;
  std::unique_ptr<unsigned char[]> gatherArea_;  // allocated at the first small chunk
  std::int32_t gathered_ = 0;
  Phase phase_ = Phase::Open;
};

}  // namespace pagefilter::detail
