/*
 * Runs a reader thread that fills a ring of kCapacity bytes from a descriptor, while the caller
 * takes contiguous pieces with next() and gives them back with release(). Two counters under one
 * mutex, produced_ and consumed_, tell how full the ring is, and their difference never passes
 * kCapacity. The reader waits in poll() on the descriptor and on a wake pipe, so stop() can end a
 * read that would otherwise wait forever. start() stops any earlier reader first, so one object
 * can read several descriptors in turn.
 */
#include "files/read_ahead.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "files/fd.h"

namespace pagefilter::files {

ReadAhead::ReadAhead() = default;

ReadAhead::~ReadAhead() {
  stop();
  for (const int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

int ReadAhead::start(int fd) {
  stop();
  // The ring and the wake pipe are made on the first start and kept for later ones.
  if (!ring_) ring_ = std::make_unique<char[]>(kCapacity);
  if (wake_[0] < 0) {
    if (::pipe(wake_) != 0) return errno;
    for (const int end : wake_) {
      ::fcntl(end, F_SETFD, FD_CLOEXEC);
      ::fcntl(end, F_SETFL, O_NONBLOCK);
    }
  }
  // A byte left by an earlier stop() would end the first wait.
  char drained[16];
  while (::read(wake_[0], drained, sizeof drained) > 0) {
  }
  fd_ = fd;
  produced_ = consumed_ = 0;
  ended_ = stopping_ = false;
  error_ = 0;
  try {
    thread_ = std::thread([this] { readLoop(); });
  } catch (const std::system_error& error) {
    // A failed thread start that carries no error code is reported as EAGAIN, so a failure never
    // returns 0.
    return error.code().value() != 0 ? error.code().value() : EAGAIN;
  }
  return 0;
}

bool ReadAhead::waitForInput() {
  pollfd waits[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    if (::poll(waits, 2, -1) >= 0) break;
    // Any other failure is left for read() to report.
    if (errno != EINTR) return true;
  }
  // Activity on the wake pipe means stop() wants the reader to end; anything on fd_ alone means
  // read.
  return waits[1].revents == 0;
}

void ReadAhead::readLoop() {
  for (;;) {
    std::size_t at = 0;
    std::size_t room = 0;
    {
      std::unique_lock lock(mutex_);
      writable_.wait(lock, [this] { return stopping_ || produced_ - consumed_ < kCapacity; });
      if (stopping_) return;
      // For example, produced_ 1,200,000 and consumed_ 400,000 give at 151,424 and room
      // min(248,576, 897,152, 262,144) = 248,576, so a read never runs past the ring's end.
      at = static_cast<std::size_t>(produced_ % kCapacity);
      room = std::min({kCapacity - static_cast<std::size_t>(produced_ - consumed_), kCapacity - at, kReadSize});
    }
    if (!waitForInput()) return;
    std::size_t length = 0;
    const int error = readSome(fd_, ring_.get() + at, room, length);
    {
      const std::lock_guard lock(mutex_);
      produced_ += length;
      // A read of 0 bytes or an error ends the input; next() then returns error_ with a length of
      // 0.
      ended_ = error != 0 || length == 0;
      error_ = error;
    }
    readable_.notify_one();
    if (error != 0 || length == 0) return;
  }
}

int ReadAhead::next(const char*& data, std::size_t& length) {
  std::unique_lock lock(mutex_);
  readable_.wait(lock, [this] { return produced_ != consumed_ || ended_; });
  const auto at = static_cast<std::size_t>(consumed_ % kCapacity);
  length = std::min({static_cast<std::size_t>(produced_ - consumed_), kCapacity - at, kReadSize});
  data = ring_.get() + at;
  return length == 0 ? error_ : 0;
}

void ReadAhead::release(std::size_t length) {
  {
    const std::lock_guard lock(mutex_);
    consumed_ += length;
  }
  writable_.notify_one();
}

bool ReadAhead::waitReady(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return readable_.wait_for(lock, wait, [this] { return produced_ != consumed_ || ended_; });
}

void ReadAhead::stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  writable_.notify_one();
  const char byte = 0;
  // The pipe was drained at start, so the byte fits.
  [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
  thread_.join();
}

}  // namespace pagefilter::files
