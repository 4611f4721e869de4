#include "files/tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "files/atomic_file.h"
#include "files/fd.h"

namespace pagefilter::files {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::optional<FileId> fileIdOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

Tree walkTree(const std::string& root, std::optional<FileId> skip) {
  Tree tree;
  std::vector<fs::path> pending{fs::path(root)};
  const fs::path base(root);
  while (!pending.empty()) {
    const fs::path directory = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
      entries.push_back(*it);
    }
    if (error) {
      tree.problems.push_back(
          {directory.string(), directory.lexically_relative(base).string(), error.message()});
      continue;
    }
    std::sort(entries.begin(), entries.end());
    std::vector<fs::path> subdirectories;
    for (const fs::directory_entry& entry : entries) {
      const fs::path& path = entry.path();
      if (!temporaryFor(path.filename().string()).empty()) continue;  // another run's unfinished output
      const std::string relative = path.lexically_relative(base).string();
      struct stat own {};
      if (::lstat(path.c_str(), &own) != 0) continue;  // gone since the listing
      if (S_ISDIR(own.st_mode)) {
        if (!skip || FileId{own.st_dev, own.st_ino} != *skip) subdirectories.push_back(path);
        continue;
      }
      struct stat target = own;
      if (S_ISLNK(own.st_mode) && ::stat(path.c_str(), &target) != 0) {
        tree.problems.push_back({path.string(), relative, reason(errno)});
        continue;
      }
      if (S_ISREG(target.st_mode)) {
        tree.files.push_back({path.string(), relative, static_cast<std::uint64_t>(target.st_size)});
      } else if (!S_ISDIR(target.st_mode)) {
        tree.problems.push_back({path.string(), relative, "not a regular file"});
      }
    }
    // Reversed onto the stack, so that they come off in name order.
    pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
  }
  return tree;
}

}  // namespace pagefilter::files
