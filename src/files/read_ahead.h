// Reading ahead on a thread of its own: a descriptor is read into a ring of
// fixed size while the caller's thread filters and writes what came before,
// so that a pipe in, the filter and a pipe out keep two processors busy.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace pagefilter::files {

class ReadAhead {
 public:
  // Bytes held at most, and read by one read() at most: a few blocks, so
  // that what the reader writes is still in the caches when it is filtered.
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;
  static constexpr std::size_t kReadSize = std::size_t{1} << 18;

  ReadAhead();
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Starts reading `fd` from where it stands. Its reads may wait for a
  // writer (a pipe, a terminal, a socket) for as long as it likes: the
  // reader waits for input in poll(), beside a pipe of its own that stop()
  // writes to. Returns an errno value (0: started).
  int start(int fd);

  // Waits for the next bytes in the order read: sets `data` and `length`
  // (at most kReadSize, contiguous). A `length` of 0 is the end of the input
  // when 0 is returned, or the read error returned. The bytes stay valid
  // until release().
  int next(const char*& data, std::size_t& length);
  // Gives back the first `length` bytes that next() handed over.
  void release(std::size_t length);
  // Whether next() would return at once (bytes are there, or the end),
  // waiting up to `wait` for it to.
  [[nodiscard]] bool waitReady(std::chrono::milliseconds wait);

  // Ends the reading (and waits for the thread), whether or not the input
  // was read to its end. Called by the destructor too.
  void stop();

 private:
  void readLoop();
  bool waitForInput();  // false when stop() woke the wait

  std::unique_ptr<char[]> ring_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};  // a pipe: a byte in it ends a wait for input

  std::mutex mutex_;
  std::condition_variable readable_;  // the reader made bytes, or ended
  std::condition_variable writable_;  // the caller gave room back, or stops
  std::uint64_t produced_ = 0;        // bytes read so far (guarded)
  std::uint64_t consumed_ = 0;        // bytes given back so far (guarded)
  bool ended_ = false;                // end of input or error (guarded)
  bool stopping_ = false;             // (guarded)
  int error_ = 0;                     // (guarded)
  std::thread thread_;
};

}  // namespace pagefilter::files
