/*
 * Lists the files under a root without opening them. walkTree pops directories off a stack, lists
 * and sorts each one, takes its files at once and pushes its subdirectories for later, which gives
 * a depth-first walk in name order. Each entry is judged by lstat: a directory is entered only
 * when the selection takes it and it is not the skipped one, and a link is followed with stat to
 * its target. A taken entry that is no regular file, other than a link to a directory, becomes a
 * problem, as does a directory that cannot be listed, and the walk goes on.
 */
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

// Whether `inner`, a path with its links resolved, lies in `root` (resolved
// too).
bool within(const fs::path& root, const fs::path& inner) {
  // Compares component by component; the loop also stops at an empty component of root, as a
  // trailing separator gives.
  auto r = root.begin();
  auto i = inner.begin();
  for (; r != root.end() && !r->empty(); ++r, ++i) {
    if (i == inner.end() || *r != *i) return false;
  }
  // Reached when every component of root matched, so a path equal to root counts as within it.
  return true;
}

}  // namespace

std::optional<FileId> fileIdOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

Tree walkTree(const std::string& root, const WalkOptions& options) {
  Tree tree;
  const fs::path base(root);
  std::error_code error;
  // When the root cannot be resolved, resolvedRoot stays empty and every linked file is then
  // marked as leaving the tree.
  const fs::path resolvedRoot = fs::canonical(base, error);
  std::vector<fs::path> pending{base};
  while (!pending.empty()) {
    const fs::path directory = std::move(pending.back());
    pending.pop_back();
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
      entries.push_back(*it);
    }
    if (error) {
      tree.problems.push_back({directory.string(), directory.lexically_relative(base).string(), error.message()});
      error.clear();
      continue;
    }
    // Entries compare by path, which within one directory is by name.
    std::sort(entries.begin(), entries.end());
    std::vector<fs::path> subdirectories;
    for (const fs::directory_entry& entry : entries) {
      const fs::path& path = entry.path();
      const std::string name = path.filename().string();
      if (!temporaryFor(name).empty()) continue;  // another run's unfinished output
      if (name.starts_with('.') && !options.hidden) continue;
      const std::string relative = path.lexically_relative(base).string();
      struct stat own {};
      if (::lstat(path.c_str(), &own) != 0) continue;  // gone since the listing
      if (S_ISDIR(own.st_mode)) {
        // The skipped directory is known by device and inode, so it is left out whatever name
        // leads to it.
        if (options.selection.takes(relative, true) && (!options.skip || FileId{own.st_dev, own.st_ino} != *options.skip)) {
          subdirectories.push_back(path);
        }
        continue;
      }
      if (!options.selection.takes(relative, false)) continue;
      struct stat target = own;
      if (S_ISLNK(own.st_mode) && ::stat(path.c_str(), &target) != 0) {
        tree.problems.push_back({path.string(), relative, reason(errno)});
        continue;
      }
      if (S_ISDIR(target.st_mode)) continue;  // a link to a directory: not followed
      if (!S_ISREG(target.st_mode)) {
        tree.problems.push_back({path.string(), relative, "not a regular file"});
        continue;
      }
      // Size and identity come from the target, so a link reports the size of the file it leads
      // to.
      TreeFile file{path.string(), relative, static_cast<std::uint64_t>(target.st_size),
                    FileId{target.st_dev, target.st_ino}, false};
      if (S_ISLNK(own.st_mode)) {
        const fs::path resolved = fs::canonical(path, error);
        // A link is marked when it cannot be resolved or its resolved path lies outside the
        // resolved root.
        file.leavesTree = error || resolvedRoot.empty() || !within(resolvedRoot, resolved);
        error.clear();
      }
      tree.files.push_back(std::move(file));
    }
    // Reversed onto the stack, so that they come off in name order.
    pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
  }
  return tree;
}

}  // namespace pagefilter::files
