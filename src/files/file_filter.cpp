#include "files/file_filter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// A stream that goes quiet (a writer that waits: tail -f, a streamed
// response) gets what is settled once no input came for kQuiet: long enough
// that a writer of small pieces at full speed never waits that long between
// two (a flush per piece would cost a write per piece), short enough to go
// unseen. A writer that never pauses that long still gets its settled
// output within kMaxHeld.
constexpr auto kQuiet = std::chrono::milliseconds(2);
constexpr auto kMaxHeld = std::chrono::milliseconds(100);

// Where the pump reads: a regular file, read on the caller's thread; it
// never keeps its reader waiting.
class FileSource {
 public:
  FileSource(int fd, char* buffer) : fd_(fd), buffer_(buffer) {}
  static constexpr bool kLive = false;
  int read(const char*& data, std::size_t& length) {
    data = buffer_;
    return readSome(fd_, buffer_, kReadSize, length);
  }
  void done(std::size_t) {}
  bool quiet(std::chrono::milliseconds) { return false; }

 private:
  int fd_;
  char* buffer_;
};

// A pipe, a terminal or a socket, read ahead on a thread of its own.
class AheadSource {
 public:
  explicit AheadSource(ReadAhead& reader) : reader_(reader) {}
  static constexpr bool kLive = true;
  int read(const char*& data, std::size_t& length) { return reader_.next(data, length); }
  void done(std::size_t length) { reader_.release(length); }
  bool quiet(std::chrono::milliseconds wait) { return !reader_.waitReady(wait); }

 private:
  ReadAhead& reader_;
};

// The same without the thread (when none could be started).
class PolledSource {
 public:
  PolledSource(int fd, char* buffer) : file_(fd, buffer), fd_(fd) {}
  static constexpr bool kLive = true;
  int read(const char*& data, std::size_t& length) { return file_.read(data, length); }
  void done(std::size_t) {}
  bool quiet(std::chrono::milliseconds wait) {
    pollfd input{fd_, POLLIN, 0};
    return ::poll(&input, 1, static_cast<int>(wait.count())) == 0;
  }

 private:
  FileSource file_;
  int fd_;
};

// Streams what `source` hands over through `filter` into `out`: each piece
// of output is written as the filter hands it over, straight from the
// filter's own area (no copy). The source's read(data, length) returns an
// errno value and sets a piece of input (a length of 0: the end); done()
// gives the piece back once filtered. A live source that goes quiet gets
// what is settled written first (a flush). After a read error the output
// of the bytes read before it has been written, all but what only later
// input could settle; after a write error no more input is read.
template <typename Source>
Copied pump(Filter& filter, int out, Progress* progress, Source& source) {
  filter.reset();
  Copied result;
  std::uint64_t written = 0;
  auto sink = [&](std::string_view piece) {
    if (result.writeError != 0) return;
    result.writeError = writeAll(out, piece.data(), piece.size());
    written += piece.size();
  };
  bool flushed = true;  // no input since the last flush
  auto lastFlush = std::chrono::steady_clock::now();
  for (;;) {
    if (Source::kLive && !flushed) {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastFlush >= kMaxHeld || source.quiet(kQuiet)) {
        filter.flush(sink);
        flushed = true;
        lastFlush = now;
        if (result.writeError != 0) break;
      }
    }
    const char* data = nullptr;
    std::size_t length = 0;
    result.readError = source.read(data, length);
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
      source.done(length);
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
      AheadSource source(*readAhead_);
      return pump(filter_, out, progress, source);
    }
    PolledSource source(in, input_.get());
    return pump(filter_, out, progress, source);
  }
  FileSource source(in, input_.get());
  return pump(filter_, out, progress, source);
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
