#include "files/file_filter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "files/atomic_file.h"
#include "files/fd.h"
#include "files/read_ahead.h"

namespace pagefilter::files {
namespace {

namespace fs = std::filesystem;

// Large enough that a read or write costs little per byte, small enough that
// a thread needs a few MB whatever the size of the page.
constexpr std::size_t kReadSize = std::size_t{1} << 20;

// A pipe given a buffer of a block (where the system allows it; the default
// on Linux is 64 KiB) moves more per call and wakes the process at its other
// end less often.
void widenPipe(int fd) {
#ifdef F_SETPIPE_SZ
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kReadSize));
#else
  (void)fd;
#endif
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Outcome failed(Failure::Side side, int error, Counts counts = {}) {
  return {counts, Failure{side, error, reason(error)}};
}

Outcome failed(Failure::Side side, int error, const char* why) { return {{}, Failure{side, error, why}}; }

// Streams what `read` hands over through `filter` into `out`: each piece of
// output is written as the filter hands it over, straight from the filter's
// own area (no copy). `read(data, length)` returns an errno value and sets
// a piece of input (a length of 0: the end); `done(length)` gives the piece
// back once filtered; `waits()` says whether the next read would wait for
// its writer, and then what is settled goes out first (a flush), so that a
// pipe that goes quiet never holds back what its reader could already have.
// After a read error the output of the bytes read before it has been
// written, all but what only later input could settle; after a write error
// no more input is read.
template <typename Read, typename Done, typename Waits>
Copied pump(Filter& filter, int out, Progress* progress, Read read, Done done, Waits waits) {
  filter.reset();
  Copied result;
  std::uint64_t written = 0;
  auto sink = [&](std::string_view piece) {
    if (result.writeError != 0) return;
    result.writeError = writeAll(out, piece.data(), piece.size());
    written += piece.size();
  };
  bool flushed = true;  // nothing written since the last flush
  for (;;) {
    if (!flushed && waits()) {
      filter.flush(sink);
      flushed = true;
      if (result.writeError != 0) break;
    }
    const char* data = nullptr;
    std::size_t length = 0;
    result.readError = read(data, length);
    if (result.readError != 0) {
      // What was read before the error goes out, as far as it is settled.
      filter.flush(sink);
      break;
    }
    if (length == 0) {
      filter.finish(sink);
    } else {
      result.counts.in += length;
      filter.write(std::string_view(data, length), sink);
      done(length);
      flushed = false;
    }
    result.counts.out += written;
    if (progress != nullptr) progress->moved(length, written);
    written = 0;
    if (result.writeError != 0 || length == 0) return result;
  }
  result.counts.out += written;
  if (progress != nullptr) progress->moved(0, written);
  return result;
}

}  // namespace

FileFilter::FileFilter(Modes modes, Profile profile)
    : filter_(modes, profile), input_(std::make_unique<char[]>(kReadSize)) {}

// An input that can keep a reader waiting (a pipe, a terminal, a socket) is
// read ahead on a thread of its own, so that reading it overlaps filtering
// and writing; a regular file is read here, between the writes.
Copied FileFilter::copy(int in, int out, Progress* progress) {
  struct stat info {};
  if (::fstat(in, &info) == 0 && !S_ISREG(info.st_mode)) {
    widenPipe(in);
    if (!readAhead_) readAhead_ = std::make_unique<ReadAhead>();
    if (readAhead_->start(in) == 0) {
      // Stopped however the pump ends: a write error leaves the reader
      // waiting for input that may never come.
      const std::unique_ptr<ReadAhead, void (*)(ReadAhead*)> stop(readAhead_.get(),
                                                                  [](ReadAhead* reader) { reader->stop(); });
      return pump(
          filter_, out, progress, [&](const char*& data, std::size_t& length) { return stop->next(data, length); },
          [&](std::size_t length) { stop->release(length); }, [&] { return !stop->ready(); });
    }
    // No thread for it: read here, and asked before each read whether it
    // would wait.
    return pump(
        filter_, out, progress,
        [&](const char*& data, std::size_t& length) {
          data = input_.get();
          return readSome(in, input_.get(), kReadSize, length);
        },
        [](std::size_t) {},
        [in] {
          pollfd wait{in, POLLIN, 0};
          return ::poll(&wait, 1, 0) == 0;
        });
  }
  // A regular file never keeps its reader waiting.
  return pump(
      filter_, out, progress,
      [&](const char*& data, std::size_t& length) {
        data = input_.get();
        return readSome(in, input_.get(), kReadSize, length);
      },
      [](std::size_t) {}, [] { return false; });
}

Outcome FileFilter::filterStream(int in, int out, Progress* progress) {
  struct stat source {};
  struct stat destination {};
  if (::fstat(in, &source) != 0) return failed(Failure::Side::Source, errno);
  if (S_ISDIR(source.st_mode)) return failed(Failure::Side::Source, EISDIR);
  if (S_ISREG(source.st_mode)) ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (::fstat(out, &destination) == 0 && S_ISREG(destination.st_mode) && S_ISREG(source.st_mode) &&
      sameFile(source, destination)) {
    return failed(Failure::Side::Source, EINVAL, kSameFile);
  }
  widenPipe(out);
  const Copied copied = copy(in, out, progress);
  if (copied.readError != 0) return failed(Failure::Side::Source, copied.readError, copied.counts);
  if (copied.writeError != 0) return failed(Failure::Side::Destination, copied.writeError, copied.counts);
  return {copied.counts, std::nullopt};
}

// What stands at a destination, links followed: nothing, or a regular file
// that the output will replace. Anything else is refused before any file
// is opened, and so is a link that leads nowhere.
std::optional<Failure> FileFilter::examine(const std::string& destination, Existing& existing) {
  bool dangling = false;
  existing.path = followedDestination(destination, dangling).string();
  if (dangling) return Failure{Failure::Side::Destination, ENOENT, kDanglingLink};
  existing.found = ::stat(existing.path.c_str(), &existing.info) == 0;
  if (!existing.found) return std::nullopt;
  if (S_ISDIR(existing.info.st_mode)) return Failure{Failure::Side::Destination, EISDIR, reason(EISDIR)};
  if (!S_ISREG(existing.info.st_mode)) return Failure{Failure::Side::Destination, EINVAL, kNotRegular};
  return std::nullopt;
}

// The source, when it is the destination itself: refused where the options
// say so; otherwise in place, where a file that its user may not write is
// theirs to keep as it is.
std::optional<Failure> FileFilter::checkSame(const Existing& existing, const struct stat& source,
                                             const FileOptions& options) {
  if (!existing.found || !sameFile(existing.info, source)) return std::nullopt;
  if (options.refuseSameFile) return Failure{Failure::Side::Source, EINVAL, kSameFile};
  if ((existing.info.st_mode & 0222) == 0 || ::access(existing.path.c_str(), W_OK) != 0) {
    return Failure{Failure::Side::Destination, EPERM, kReadOnly};
  }
  return std::nullopt;
}

Outcome FileFilter::writeInto(int in, const Existing& existing, const FileOptions& options, Progress* progress) {
  // Kept from the file replaced; a new file gets what creat() would give it.
  std::optional<AtomicFile::Replaced> replaced;
  if (existing.found) replaced = AtomicFile::Replaced{existing.path, existing.info};
  AtomicFile output;
  if (const int error = output.open(existing.path, replaced)) return failed(Failure::Side::Destination, error);
  const Copied copied = copy(in, output.fd(), progress);
  if (copied.readError != 0) return failed(Failure::Side::Source, copied.readError, copied.counts);
  if (copied.writeError != 0) return failed(Failure::Side::Destination, copied.writeError, copied.counts);
  if (const int error = output.commit(replaced, options.sync)) {
    return failed(Failure::Side::Destination, error, copied.counts);
  }
  return {copied.counts, std::nullopt};
}

Outcome FileFilter::filterFile(const std::string& source, const std::string& destination,
                               const FileOptions& options, Progress* progress) {
  // The destination first, before the source is opened: a FIFO given to be
  // filtered in place would block the open.
  Existing existing;
  if (auto failure = examine(destination, existing)) return {{}, std::move(failure)};
  struct stat sourceInfo {};
  if (::stat(source.c_str(), &sourceInfo) != 0) return failed(Failure::Side::Source, errno);
  if (auto failure = checkSame(existing, sourceInfo, options)) return {{}, std::move(failure)};

  const Fd input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.valid()) return failed(Failure::Side::Source, errno);
  if (::fstat(input.get(), &sourceInfo) != 0) return failed(Failure::Side::Source, errno);
  if (S_ISDIR(sourceInfo.st_mode)) return failed(Failure::Side::Source, EISDIR);
  if (S_ISREG(sourceInfo.st_mode)) ::posix_fadvise(input.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return writeInto(input.get(), existing, options, progress);
}

Outcome FileFilter::filterToFile(int in, const std::string& destination, const FileOptions& options,
                                 Progress* progress) {
  Existing existing;
  if (auto failure = examine(destination, existing)) return {{}, std::move(failure)};
  struct stat source {};
  if (::fstat(in, &source) != 0) return failed(Failure::Side::Source, errno);
  if (S_ISDIR(source.st_mode)) return failed(Failure::Side::Source, EISDIR);
  if (auto failure = checkSame(existing, source, options)) return {{}, std::move(failure)};
  return writeInto(in, existing, options, progress);
}

}  // namespace pagefilter::files
