// An output file that appears under its name only when it is complete.
//
// The bytes go to a temporary file in the destination's own directory
// (".NAME.pagefilter-tmp.XXXXXX", so that the rename is atomic and on the same
// file system), which replaces the destination by rename() only after every
// write and the close succeeded. Any failure, or destruction without commit(),
// removes the temporary file; the destination keeps its earlier contents.
//
// A temporary file is locked (flock) for as long as it is written, and is
// never seen under its name unlocked: it is made without a name (O_TMPFILE),
// locked, and only then given one. A process killed in between leaves at most
// a locked-by-no-one file, which removeStaleTemporaries() may delete; one that
// a running process holds is never touched.
#pragma once

#include <sys/stat.h>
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

// The part of a destination's file name that its temporary names carry: the
// name itself, or for a name too long to fit within a file name beside the
// marker, its first bytes and a hash of the whole, so that two outputs never
// share a key.
std::string temporaryKey(std::string_view destinationName);

// The key of the destination that a temporary file name belongs to, or an
// empty view when `name` is not one of ours.
std::string_view temporaryFor(std::string_view name);

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // What the destination is replaced over, for its replacement to keep.
  struct Replaced {
    std::string path;   // the file replaced (links resolved)
    struct stat info;   // as it was when the run began
  };

  // Creates the temporary file for `destination`. A file that replaces
  // another is made readable by its owner alone until commit() gives it the
  // replaced file's permissions; a new one gets what creat() would give it.
  // Returns errno, or 0.
  int open(const std::filesystem::path& destination, const std::optional<Replaced>& replaced);
  [[nodiscard]] int fd() const { return fd_.get(); }

  // Gives the file what the replaced file had: its group (where this user
  // may set it), its owner (as root), its permissions and access control
  // list (never more access than it gave), and its extended attributes.
  // Then flushes it to disk with `sync`, closes it and renames it over the
  // destination. Returns errno, or 0; on failure the temporary file is gone
  // and the destination untouched.
  int commit(const std::optional<Replaced>& replaced, bool sync);

 private:
  void discard();
  int keepMetadata(const Replaced& replaced);

  Fd fd_;
  Fd lock_;
  std::filesystem::path temporary_;
  std::filesystem::path destination_;
};

// Where an output for `destination` goes: the file that a symbolic link
// there names (followed to the end), so that the result replaces that file
// and the link stays, as cp and sed -i --follow-symlinks write; otherwise
// `destination` itself. Sets `dangling` for a link that leads nowhere (or
// into a loop), through which nothing is written.
std::filesystem::path followedDestination(const std::filesystem::path& destination, bool& dangling);

// Makes the name `destination` (links followed as above), which held the
// file `device`/`inode`, a name of `file` instead: a hard link to it is made
// under a temporary name beside the destination and renamed over it, so the
// name shows one file or the other, never none. Returns errno, or 0; ESTALE
// when the destination is by then another file, which is left alone.
int linkOver(const std::filesystem::path& file, const std::filesystem::path& destination, dev_t device,
             ino_t inode);

// Makes SIGINT, SIGTERM and SIGHUP remove every temporary file still open
// before the process ends with that signal; a signal that was ignored when
// the process started stays ignored. Call before any other thread starts:
// the signals are blocked in all threads and taken by one of its own.
void removeTemporariesOnInterrupt();

// Deletes, in `directory`, the temporary files that belong to one of `keys`
// (temporary keys) and that no running process holds: regular files only,
// that are not locked (and, on a file system without unnamed files, where a
// new one shows for a moment before it is locked, that have not changed for
// a few seconds). Best effort: errors leave the files where they are.
void removeStaleTemporaries(const std::filesystem::path& directory, const std::unordered_set<std::string>& keys);

// The same for the destinations of a run (links followed, as the outputs
// are written): each of their directories is listed once.
void removeStaleTemporariesBeside(const std::vector<std::string>& destinations);

}  // namespace pagefilter::files
