// An output file that appears under its name only when it is complete.
//
// The bytes go to a temporary file in the destination's own directory
// (".NAME.pagefilter-tmp.XXXXXX", so that the rename is atomic and on the same
// file system), which replaces the destination by rename() only after every
// write and the close succeeded. Any failure, or destruction without commit(),
// removes the temporary file; the destination keeps its earlier contents.
// A process killed in between leaves only the temporary file, which holds an
// advisory lock while it is being written: a lock that can be taken marks one
// left behind, which removeStaleTemporaries() may delete.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "files/fd.h"

namespace pagefilter::files {

inline constexpr std::string_view kTempMarker = ".pagefilter-tmp.";

// The destination file name a temporary file name belongs to, or an empty
// view when `name` is not one of ours.
std::string_view temporaryFor(std::string_view name);

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Creates the temporary file for `destination`. Returns errno, or 0.
  int open(const std::filesystem::path& destination);
  [[nodiscard]] int fd() const { return fd_.get(); }

  // What a replaced destination had, for its replacement to keep.
  struct Replaced {
    mode_t mode;  // permission bits
    uid_t owner;
    gid_t group;
  };

  // Gives the file the permissions (and owner, where allowed) of the file it
  // replaces, if any (a new file keeps what open() gave it: 0666 less the
  // umask), flushes it to disk with `sync`, closes it and renames it over the
  // destination. Returns errno, or 0; on failure the temporary file is gone
  // and the destination untouched.
  int commit(const std::optional<Replaced>& replaced, bool sync);

 private:
  void discard();

  Fd fd_;
  Fd lock_;
  std::filesystem::path temporary_;
  std::filesystem::path destination_;
};

// Makes SIGINT, SIGTERM and SIGHUP remove every temporary file still open
// before the process ends with that signal. Call before any other thread
// starts: the signals are blocked in all threads and taken by one of its own.
void removeTemporariesOnInterrupt();

// The part of a destination's file name that its temporary names carry.
std::string_view temporaryKey(std::string_view destinationName);

// Deletes, in `directory`, the temporary files that belong to one of `names`
// (temporary keys) and that no running process holds. Best effort: errors
// leave the files where they are.
void removeStaleTemporaries(const std::filesystem::path& directory,
                            const std::unordered_set<std::string_view>& names);

// The same for the destinations of a run: each of their directories is
// listed once.
void removeStaleTemporariesBeside(const std::vector<std::string>& destinations);

}  // namespace pagefilter::files
