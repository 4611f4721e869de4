// The pages under a directory, listed before any of them is touched.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
};

// Something under the root that cannot be filtered: a FIFO, a device or a
// socket, a link that leads nowhere, a directory that cannot be listed.
struct TreeProblem {
  std::string path;
  std::string relative;
  std::string reason;
};

struct Tree {
  std::vector<TreeFile> files;
  std::vector<TreeProblem> problems;
};

// Every regular file under `root`: a directory's files in name order, then
// its subdirectories, each in name order. Symbolic links to files are read
// as files; links to directories are not followed (no cycles, and no file
// outside the tree), and neither is the directory `skip` (an output
// directory inside the tree: what a run writes is never read back).
// Temporary files of unfinished outputs are left out.
[[nodiscard]] Tree walkTree(const std::string& root, std::optional<FileId> skip = std::nullopt);

}  // namespace pagefilter::files
