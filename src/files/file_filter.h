// A page filtered from one file into another: the output replaces its
// destination only once it is complete, and nothing else is touched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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
  int error = 0;       // the errno value, or 0 where `reason` is our own
  std::string reason;  // the system's text for `error`, or why not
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

// One thread's filter and read buffer, reused from file to file.
class FileFilter {
 public:
  explicit FileFilter(Modes modes);

  [[nodiscard]] Modes modes() const { return filter_.modes(); }

  // Filters `source` into `destination`. The output goes to a temporary file
  // beside the destination (".NAME.pagefilter-tmp.XXXXXX", locked while it is
  // written) and is renamed over it only after every write and the close
  // succeeded; a file replaced keeps its permissions (and its owner, where
  // that may be given). On any failure the temporary file is removed and the
  // destination is as it was. The source may be the destination itself.
  Outcome filterFile(const std::string& source, const std::string& destination, const FileOptions& options,
                     Progress* progress = nullptr);

  // Filters what can be read from `in` into `out` (standard input to
  // standard output), writing each piece as it is made. Two regular files
  // that are one file are refused.
  Outcome filterStream(int in, int out, Progress* progress = nullptr);

 private:
  struct Copied;
  Copied copy(int in, int out, Progress* progress);

  Filter filter_;
  std::unique_ptr<char[]> input_;
};

}  // namespace pagefilter::files
