// A page filtered from one file into another: the output replaces its
// destination only once it is complete, and nothing else is touched.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "files/read_ahead.h"
#include "pagefilter/pagefilter.hpp"

namespace pagefilter::files {

struct Counts {
  std::uint64_t in = 0;   // bytes read
  std::uint64_t out = 0;  // bytes written
};

// Why a file could not be done, and which of the two sides it concerns.
struct Failure {
  enum class Side { Source, Destination };
  Side side = Side::Source;
  int error = 0;       // the errno value (EINVAL or EPERM where the reason is our own)
  std::string reason;  // the system's text for `error`, or our own
};

// What a copy through the filter moved, and the errno values that ended it.
struct Copied {
  Counts counts;
  int readError = 0;
  int writeError = 0;
};

struct Outcome {
  Counts counts;
  std::optional<Failure> failure;
};

// Told of the bytes as they move, for a progress line.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void moved(std::uint64_t read, std::uint64_t written) = 0;
};

struct FileOptions {
  bool sync = false;            // the output and its directory reach the disk before the call returns
  bool refuseSameFile = false;  // a destination that is the source itself fails (when not in place)
};

// Our own reasons for not doing a file.
inline constexpr const char* kNotRegular = "not a regular file";
inline constexpr const char* kSameFile = "input and output are the same file";
inline constexpr const char* kReadOnly = "read-only file, not replaced";
inline constexpr const char* kDanglingLink = "a symbolic link that leads nowhere, not written through";

// One thread's filter and read buffer, reused from file to file.
class FileFilter {
 public:
  explicit FileFilter(Modes modes, Profile profile = Profile::Exact);

  [[nodiscard]] Modes modes() const { return filter_.modes(); }
  [[nodiscard]] Profile profile() const { return filter_.profile(); }

  // Filters `source` into `destination`. The output goes to a temporary file
  // beside the destination (".NAME.pagefilter-tmp.XXXXXX", locked while it is
  // written) and is renamed over it only after every write and the close
  // succeeded. A file replaced keeps its group (where this user may give it),
  // its owner (as root), its permissions, access control list and extended
  // attributes. On any failure the temporary file is removed and the
  // destination is as it was.
  //
  // A destination that is a symbolic link is followed: the file it names
  // is replaced and the link stays (as cp and sed -i --follow-symlinks
  // write); a link that leads nowhere is refused. What stands at the
  // destination is looked at before the source is opened: one that exists
  // and is not a regular file (a directory, a FIFO, a device) is refused
  // and left alone. The source may be the destination itself (in place),
  // unless the options refuse it; a file filtered in place that its user
  // may not write (read-only) is refused.
  Outcome filterFile(const std::string& source, const std::string& destination, const FileOptions& options,
                     Progress* progress = nullptr);

  // The same from what can be read from `in` (standard input) into
  // `destination`.
  Outcome filterToFile(int in, const std::string& destination, const FileOptions& options,
                       Progress* progress = nullptr);

  // Filters what can be read from `in` into `out` (standard input to
  // standard output), writing each piece as it is made. Once `in` (a pipe,
  // a terminal) has had nothing to read for a moment, the output that is
  // settled is written (what only later input can settle, such as a line
  // that may be joined to the next, waits for it). Two regular files that
  // are one file are refused.
  Outcome filterStream(int in, int out, Progress* progress = nullptr);

 private:
  struct Existing {
    std::string path;  // where the output goes: the destination, links followed
    bool found = false;
    struct stat info {};
  };
  static std::optional<Failure> examine(const std::string& destination, Existing& existing);
  static std::optional<Failure> checkSame(const Existing& existing, const struct stat& source,
                                          const FileOptions& options);
  Outcome writeInto(int in, const Existing& existing, const FileOptions& options, Progress* progress);
  Copied copy(int in, int out, Progress* progress);

  Filter filter_;
  std::unique_ptr<char[]> input_;
  std::unique_ptr<ReadAhead> readAhead_;  // made for the first input that is not a regular file
};

}  // namespace pagefilter::files
