// The output area of one block.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace pagefilter::detail {

// Every block but the last of a file is exactly this long (decimal, not 2^18).
inline constexpr std::int32_t kBlockSize = 200000;

// How far a block's output may outgrow its input: by the bytes held back at
// the end of the block before and given back with this one. In the modes as
// they are, the three bytes of a comment opener ("<!-"); in the
// rendering-safe profile up to thirteen ("<!--" and a conditional comment's
// longest prefix) and a space owed to dropped breaks, over the whitespace
// stage's own space.
inline constexpr std::int32_t kMaxOutputPastInput = 16;

// Room for one output byte per input byte, plus kMaxOutputPastInput.
// The buffer has kSlack bytes past the capacity so that the scanning kernels
// can store whole 64-byte chunks and then keep only part of one; no byte past
// the capacity ever becomes part of the output.
class BlockOutput {
 public:
  static constexpr std::int32_t kCapacity = kBlockSize + kMaxOutputPastInput;
  static constexpr std::int32_t kSlack = 64;

  BlockOutput()
      : owned_(std::make_unique_for_overwrite<unsigned char[]>(kCapacity + kSlack)),
        data_(owned_.get()) {}

  // Does not throw: when the area cannot be allocated, allocated() is false
  // and nothing may be appended.
  explicit BlockOutput(std::nothrow_t)
      : owned_(new (std::nothrow) unsigned char[kCapacity + kSlack]), data_(owned_.get()) {}

  // An output in an area that the caller owns and keeps alive, with room for
  // `capacity` bytes plus kSlack: enough for a block of capacity -
  // kMaxOutputPastInput bytes.
  // Lets a small block use a small area, and lets output go straight into
  // the caller's own storage.
  BlockOutput(unsigned char* area, std::int32_t capacity) : data_(area), capacity_(capacity) {}

  [[nodiscard]] bool allocated() const { return data_ != nullptr; }

  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;

  void append(unsigned char byte) {
    assert(length_ < capacity_);
    data_[static_cast<std::size_t>(length_++)] = byte;
  }

  void append(const unsigned char* bytes, std::int32_t count) {
    assert(count >= 0 && length_ + count <= capacity_);
    std::memcpy(end(), bytes, static_cast<std::size_t>(count));
    length_ += count;
  }

  // For the scanning kernels: write at end() (up to kSlack bytes past the
  // capacity are writable), then commit() the bytes that belong to the output.
  [[nodiscard]] unsigned char* end() { return data_ + length_; }
  void commit(std::int32_t count) {
    length_ += count;
    assert(length_ <= capacity_);
  }

  void clear() { length_ = 0; }
  [[nodiscard]] std::int32_t length() const { return length_; }
  [[nodiscard]] std::int32_t capacity() const { return capacity_; }
  [[nodiscard]] const unsigned char* data() const { return data_; }

 private:
  std::unique_ptr<unsigned char[]> owned_;
  unsigned char* data_;
  std::int32_t capacity_ = kCapacity;
  std::int32_t length_ = 0;
};

}  // namespace pagefilter::detail
