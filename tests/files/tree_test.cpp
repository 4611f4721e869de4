// A walk lists a tree before any file is touched: in name order, pages
// only, links to files read and marked when they leave the tree, what
// cannot be filtered told apart.
#include "files/tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace pagefilter::files {
namespace {

namespace fs = std::filesystem;
using pagefilter::test::TempDir;
using pagefilter::test::writeFile;

// Marks each file whose link leaves the tree with " (leaves)", so a single comparison checks both
// the order and the marking.
std::vector<std::string> relatives(const Tree& tree) {
  std::vector<std::string> names;
  for (const TreeFile& file : tree.files) names.push_back(file.relative + (file.leavesTree ? " (leaves)" : ""));
  return names;
}

TEST(WalkTree, ListsPagesInNameOrderFilesBeforeSubdirectories) {
  const TempDir dir;
  const fs::path root = dir / "site";
  // The names mix case, hidden names, a hidden directory, a non-page and a name with a temporary
  // suffix; only some of them are expected in the listing.
  for (const char* name : {"b/z.html", "b/a.html", "a/x.html", "c.html", "B.HTML", ".h.html", ".git/g.html",
                           "notes.txt", ".a.html.pagefilter-tmp.AbCdEf"}) {
    fs::create_directories((root / name).parent_path());
    writeFile(root / name, "page");
  }
  fs::create_symlink("c.html", root / "link.html");
  // The link is made before its target exists; the target outside the tree is written next, so the
  // walk finds it.
  fs::create_symlink(dir / "outside.html", root / "leaves.html");
  writeFile(dir / "outside.html", "outside");
  // If this link were followed, a/x.html would be listed a second time under d.
  fs::create_directory_symlink(root / "a", root / "d");  // not followed
  ASSERT_EQ(::mkfifo((root / "fifo.html").c_str(), 0600), 0);
  fs::create_symlink("nowhere", root / "dangling.html");

  WalkOptions options;
  Tree tree = walkTree(root.string(), options);
  // Files come before subdirectories, and "B.HTML" sorts before "c.html" because uppercase sorts
  // first.
  EXPECT_EQ(relatives(tree), (std::vector<std::string>{"B.HTML", "c.html", "leaves.html (leaves)", "link.html",
                                                        "a/x.html", "b/a.html", "b/z.html"}));
  std::vector<std::string> problems;
  for (const TreeProblem& problem : tree.problems) problems.push_back(problem.relative + ": " + problem.reason);
  EXPECT_EQ(problems, (std::vector<std::string>{"dangling.html: No such file or directory",
                                                 "fifo.html: not a regular file"}));
  // Entry 1 is c.html, whose content "page" is 4 bytes.
  EXPECT_EQ(tree.files[1].size, 4u);
  // The id of c.html matches the id that fileIdOf gives for link.html, which points at it.
  EXPECT_EQ(tree.files[1].id, fileIdOf((root / "link.html").string()));

  // Hidden names now let .h.html in, but .git/g.html and the temporary file still stay out;
  // skipping b's id drops both files under b.
  options.hidden = true;
  options.skip = fileIdOf((root / "b").string());
  tree = walkTree(root.string(), options);
  EXPECT_EQ(relatives(tree), (std::vector<std::string>{".h.html", "B.HTML", "c.html", "leaves.html (leaves)",
                                                        "link.html", "a/x.html"}));
}

TEST(WalkTree, ADirectoryThatCannotBeListedIsAProblem) {
  // Root can list the closed directory, so the problem would never happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root lists any directory";
  const TempDir dir;
  fs::create_directories(dir / "site" / "closed");
  writeFile(dir / "site" / "open.html", "page");
  fs::permissions(dir / "site" / "closed", fs::perms::none);
  const Tree tree = walkTree((dir / "site").string());
  EXPECT_EQ(relatives(tree), std::vector<std::string>{"open.html"});
  ASSERT_EQ(tree.problems.size(), 1u);
  EXPECT_EQ(tree.problems[0].relative, "closed");
  // Restores access so the temporary directory can be removed.
  fs::permissions(dir / "site" / "closed", fs::perms::owner_all);
}

}  // namespace
}  // namespace pagefilter::files
