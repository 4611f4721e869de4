// The streaming filter behind both interfaces: cuts the input into blocks of
// at most kBlockSize bytes and hands each block's output to a target, which
// decides where the output goes (a sink, a string, a caller's buffer).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "pagefilter/pagefilter.hpp"
#include "pipeline/block_area.h"
#include "pipeline/pipeline.h"

namespace pagefilter::detail {

// Throw std::invalid_argument, naming the value and the values allowed, for
// a mode outside its stage's range or an unknown profile.
void checkModes(int whitespace, int body);
void checkProfile(int profile);

// A Target gives, for a block of `length` input bytes, a BlockOutput with
// room for length + kMaxOutputPastInput bytes plus the slack (`outputFor`), takes the output
// back once it is filled (`take`), and takes the input unchanged when no
// stage runs (`passThrough`). Before the blocks of `size` input bytes it is
// told how many are coming (`expect`), so that it can make room for all of
// their output at once.
class Stream {
 public:
  // The most that a target is asked to hold beyond the input so far: the
  // room of finish(). (The output so far never outgrows the input so far.)
  static constexpr std::size_t kRoomPastInput = 6 + kMaxOutputPastInput + BlockOutput::kSlack;

  explicit Stream(Modes modes, Profile profile = Profile::Exact)
      : modes_((checkModes(static_cast<int>(modes.whitespace), static_cast<int>(modes.body)), modes)),
        profile_((checkProfile(static_cast<int>(profile)), profile)),
        pipeline_(modes.whitespace, modes.body, profile) {}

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
  void write(const unsigned char* data, std::size_t size, Target& target) {
    begin();
    if (pipeline_.passesUnchanged()) {
      if (size > 0) target.passThrough(data, size);
    } else if (size < kGatherBelow) {
      gather(data, size, target);
    } else {
      target.expect(static_cast<std::size_t>(gathered_) + size);
      flushGathered(target);
      transform(data, size, target);
    }
    phase_ = Phase::Open;
  }

  // write() for a caller that has the whole input at once: nothing is
  // gathered.
  template <class Target>
  void writeWhole(const unsigned char* data, std::size_t size, Target& target) {
    begin();
    if (pipeline_.passesUnchanged()) {
      if (size > 0) target.passThrough(data, size);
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
      BlockOutput output = target.outputFor(kFinishLength);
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
  // Room asked for finish(): its at most 6 bytes (a held opener that the
  // whitespace stage gives back and the body filter's own) are within the
  // length + kMaxOutputPastInput of a block this long.
  static constexpr std::int32_t kFinishLength = 6;
  static_assert(kRoomPastInput == kFinishLength + kMaxOutputPastInput + BlockOutput::kSlack);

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

// Output to a function, from the stream's own area.
template <class Call>
class SinkTarget {
 public:
  SinkTarget(BlockArea& area, Call call) : area_(area), call_(call) {}
  void expect(std::size_t /*size*/) {}
  BlockOutput outputFor(std::int32_t length) { return area_.outputFor(length); }
  void take(const BlockOutput& output) {
    if (output.length() > 0) call_(output.data(), static_cast<std::size_t>(output.length()));
  }
  void passThrough(const unsigned char* data, std::size_t size) { call_(data, size); }

 private:
  BlockArea& area_;
  Call call_;
};

// Output appended to a string, written straight into its storage: the
// string grows by the block's room, then shrinks to what was written. Its
// storage grows once for all the blocks of a write, not block by block
// (every growth copies what the string holds), and at least doubles, so that
// many small writes grow it a bounded number of times.
class StringTarget {
 public:
  explicit StringTarget(std::string& out) : out_(out), base_(out.size()) {}
  void expect(std::size_t size) {
    // The output so far never outgrows the input so far: the room of one
    // more block (or of finish) past it is enough.
    const std::size_t needed = out_.size() + size + Stream::kRoomPastInput;
    if (needed > out_.capacity()) out_.reserve(std::max(needed, 2 * out_.capacity()));
  }
  BlockOutput outputFor(std::int32_t length) {
    base_ = out_.size();
    out_.resize(base_ + static_cast<std::size_t>(length + kMaxOutputPastInput + BlockOutput::kSlack));
    return BlockOutput(reinterpret_cast<unsigned char*>(out_.data()) + base_, length + kMaxOutputPastInput);
  }
  void take(const BlockOutput& output) { out_.resize(base_ + static_cast<std::size_t>(output.length())); }
  void passThrough(const unsigned char* data, std::size_t size) {
    out_.append(reinterpret_cast<const char*>(data), size);
  }

 private:
  std::string& out_;
  std::size_t base_;
};

// Output into a caller's buffer of fixed capacity: in place while the room
// left holds a whole block's output and slack, through the stream's area
// after that. Counts every output byte; those past the capacity are dropped.
// A buffer that holds the input too (the page filtered into its own memory)
// takes every block's output through the area, once the block is read: the
// kernels store whole chunks ahead of what they keep, which in place would
// overwrite input not yet read, while the output so far never outgrows the
// input so far.
class BufferTarget {
 public:
  BufferTarget(BlockArea& area, unsigned char* buffer, std::size_t capacity, bool holdsInput)
      : area_(area), buffer_(buffer), capacity_(capacity), holdsInput_(holdsInput) {}

  [[nodiscard]] std::size_t size() const { return size_; }

  void expect(std::size_t /*size*/) {}
  BlockOutput outputFor(std::int32_t length) {
    const auto room = static_cast<std::size_t>(length + kMaxOutputPastInput + BlockOutput::kSlack);
    inPlace_ = !holdsInput_ && size_ <= capacity_ && capacity_ - size_ >= room;
    if (inPlace_) return BlockOutput(buffer_ + size_, length + kMaxOutputPastInput);
    return area_.outputFor(length);
  }
  void take(const BlockOutput& output) {
    if (inPlace_) {
      size_ += static_cast<std::size_t>(output.length());
    } else {
      passThrough(output.data(), static_cast<std::size_t>(output.length()));
    }
  }
  void passThrough(const unsigned char* data, std::size_t size) {
    // memmove: with both stages left out, the input itself passes through.
    if (size_ < capacity_) std::memmove(buffer_ + size_, data, std::min(size, capacity_ - size_));
    size_ += size;
  }

 private:
  BlockArea& area_;
  unsigned char* buffer_;
  std::size_t capacity_;
  bool holdsInput_;
  std::size_t size_ = 0;
  bool inPlace_ = false;
};

}  // namespace pagefilter::detail
