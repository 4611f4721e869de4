// Where a Stream's output goes: the targets it hands each block's output to
// (a sink called with each piece, a string it is appended to, a caller's
// buffer of fixed size).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "lib/block_area.h"
#include "lib/stream.h"

namespace pagefilter::detail {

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
