// The pages under a directory, listed before any of them is touched.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/glob.h"

namespace pagefilter::files {

// A file's identity on its file system.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// The identity of what `path` names (links followed), or nothing when it
// cannot be told.
[[nodiscard]] std::optional<FileId> fileIdOf(const std::string& path);

struct TreeFile {
  std::string path;      // as found: the root joined with `relative`
  std::string relative;  // below the root
  std::uint64_t size = 0;
  FileId id;                 // of the file itself, links followed
  bool leavesTree = false;   // reached through a link to a file outside the root
};

// Something under the root that the selection takes but that cannot be
// filtered: a FIFO, a device or a socket, a link that leads nowhere, a
// directory that cannot be listed.
struct TreeProblem {
  std::string path;
  std::string relative;
  std::string reason;
};

struct Tree {
  std::vector<TreeFile> files;
  std::vector<TreeProblem> problems;
};

struct WalkOptions {
  Selection selection = pageFiles();
  bool hidden = false;          // names that begin with a dot too
  std::optional<FileId> skip;   // a directory not to enter: an output directory inside the tree
};

// Every regular file under `root` that the options take: a directory's files
// in name order, then its subdirectories, each in name order. Symbolic links
// to files are read as files (and marked when they lead out of the tree);
// links to directories are not followed (no cycles, and no file outside the
// tree). Temporary files of unfinished outputs are left out.
[[nodiscard]] Tree walkTree(const std::string& root, const WalkOptions& options = {});

}  // namespace pagefilter::files
