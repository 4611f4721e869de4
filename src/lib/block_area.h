// A block area that grows to the largest block it has been asked to hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/block_output.h"

namespace pagefilter::detail {

// Starts empty and grows, by at least doubling, to the largest block asked
// for, never past kBlockSize: a caller that writes small chunks keeps a small
// area, and a stream of any length allocates a bounded number of times.
class BlockArea {
 public:
  // Makes sure that outputFor(length) will not allocate.
  void reserve(std::int32_t length) {
    if (length + kMaxOutputPastInput > capacity_) grow(length + kMaxOutputPastInput);
  }

  // An output for the transformed bytes of a block of `length` bytes
  // (0 <= length <= kBlockSize): room for length + kMaxOutputPastInput bytes
  // plus the slack.
  [[nodiscard]] BlockOutput outputFor(std::int32_t length) {
    reserve(length);
    return BlockOutput(data_.get(), length + kMaxOutputPastInput);
  }

 private:
  void grow(std::int32_t capacity) {
    const std::int32_t next = std::max(capacity, std::min(2 * capacity_, BlockOutput::kCapacity));
    data_ = std::make_unique_for_overwrite<unsigned char[]>(
        static_cast<std::size_t>(next + BlockOutput::kSlack));
    capacity_ = next;
  }

  std::unique_ptr<unsigned char[]> data_;
  std::int32_t capacity_ = 0;
};

}  // namespace pagefilter::detail
