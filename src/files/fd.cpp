#include "files/fd.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pagefilter::files {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::closeChecked() {
  const int fd = std::exchange(fd_, -1);
  // POSIX leaves the descriptor's state after EINTR unspecified; on Linux it
  // is closed, so it must not be closed again.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

int readSome(int fd, char* buffer, std::size_t capacity, std::size_t& length) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, capacity);
    if (n >= 0) {
      length = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::string reason(int error) {
  char text[256];
  // The GNU strerror_r returns its text (maybe not in `text`); the XSI one
  // fills `text` and returns an int. Both are handled by overload.
  struct Pick {
    static const char* from(int, const char* buffer) { return buffer; }
    static const char* from(const char* result, const char*) { return result; }
  };
  text[0] = '\0';
  return Pick::from(strerror_r(error, text, sizeof text), text);
}

}  // namespace pagefilter::files
