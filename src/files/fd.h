// Thin wrappers over POSIX file descriptors: every call retried on EINTR and
// every failure returned as an errno value (0: success), so that the caller
// decides which path the error belongs to.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

namespace pagefilter::files {

// Owns a descriptor and closes it once (errors of that close are lost: call
// closeChecked() where they matter).
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  int closeChecked();  // errno of close(), or 0

 private:
  int fd_ = -1;
};

// Reads up to `capacity` bytes; sets `length` (0 at the end of the input).
int readSome(int fd, char* buffer, std::size_t capacity, std::size_t& length);
// Writes all `length` bytes.
int writeAll(int fd, const char* data, std::size_t length);

// strerror() of an errno value, safe to call from several threads.
std::string reason(int error);

}  // namespace pagefilter::files
