// Outputs that appear whole or not at all: the temporary file beside its
// destination, locked from the start, what a replaced file keeps, the sweep
// of what killed runs left, and a name relinked to a new file.
#include "files/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/fd.h"
#include "support/files.h"

namespace pagefilter::files {
namespace {

namespace fs = std::filesystem;
using pagefilter::testing::readFile;
using pagefilter::testing::TempDir;
using pagefilter::testing::writeFile;

// Lists the entries directly in directory, without recursing, whose names temporaryFor recognises
// as temporaries, meaning it returns a non-empty key.
std::vector<std::string> temporariesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (!temporaryFor(entry.path().filename().string()).empty()) names.push_back(entry.path().filename().string());
  }
  return names;
}

// The name a run gives its temporary for `destination`, with `tag` for the
// random part.
std::string temporaryName(const std::string& destination, std::string_view tag) {
  // The leading dot hides the temporary. The key comes before the marker, so temporaryFor can read
  // the destination back out of the name.
  std::string name(1, '.');
  name.append(temporaryKey(destination)).append(kTempMarker).append(tag);
  return name;
}

// Opens a descriptor of its own and tries a non-blocking exclusive flock. A lock held through
// another open file makes this fail with EWOULDBLOCK. The result is false if the open fails, and a
// lock taken here is dropped when fd is closed.
bool lockedByAnother(const fs::path& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

TEST(TemporaryNames, CarryTheirDestinationsNameOrACutAndAHash) {
  const std::string shortName = "page.html";
  // A short name serves as its own key.
  EXPECT_EQ(temporaryKey(shortName), shortName);
  const std::string a = std::string(230, 'n') + "-a";
  const std::string b = std::string(230, 'n') + "-b";
  // Names of 232 bytes that share a 230-byte prefix still get different keys, so the cut must
  // carry a part derived from the whole name.
  EXPECT_NE(temporaryKey(a), temporaryKey(b));
  // One dot, the key, the marker and a six-character tag must fit within 255 bytes, the usual
  // limit on a file name.
  EXPECT_LE(1 + temporaryKey(a).size() + kTempMarker.size() + 6, 255u);  // fits in a file name
  const std::string temporary = temporaryName(a, "Ab12Cd");
  EXPECT_EQ(temporaryFor(temporary), temporaryKey(a));
  // Each of these is rejected: one has no tag, one has no leading dot, and one has a tag one
  // character short.
  for (const char* name : {"page.html", ".page.html.pagefilter-tmp.", "page.html.pagefilter-tmp.Ab12Cd",
                           ".page.html.pagefilter-tmp.Ab12C"}) {
    EXPECT_EQ(temporaryFor(name), "") << name;
  }
}

TEST(AtomicFile, IsALockedTemporaryBesideItsDestinationUntilCommitted) {
  const TempDir dir;
  const fs::path destination = dir / "out.html";
  {
    AtomicFile output;
    // With nullopt nothing is being replaced, so the destination is new.
    ASSERT_EQ(output.open(destination, std::nullopt), 0);
    ASSERT_EQ(writeAll(output.fd(), "new", 3), 0);
    const std::vector<std::string> held = temporariesIn(dir.path());
    ASSERT_EQ(held.size(), 1u);
    // While the temporary is open it stays locked, and the destination does not appear until
    // commit.
    EXPECT_TRUE(lockedByAnother(dir / held[0]));
    EXPECT_FALSE(fs::exists(destination));
    ASSERT_EQ(output.commit(std::nullopt, true), 0);
  }
  EXPECT_EQ(readFile(destination), "new");
  EXPECT_TRUE(temporariesIn(dir.path()).empty());

  {
    // This output is destroyed without a commit, and the check below shows its temporary is
    // removed as well.
    AtomicFile abandoned;  // no commit: the destination keeps what it had
    ASSERT_EQ(abandoned.open(destination, std::nullopt), 0);
    ASSERT_EQ(writeAll(abandoned.fd(), "partial", 7), 0);
  }
  EXPECT_EQ(readFile(destination), "new");
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

TEST(AtomicFile, AReplacedFileKeepsItsModeItsSpecialBitsAndItsAttributes) {
  const TempDir dir;
  const fs::path destination = dir / "tool.html";
  writeFile(destination, "old");
  // 07755 is rwxr-xr-x plus set-user-ID, set-group-ID and sticky.
  ASSERT_EQ(::chmod(destination.c_str(), 07755), 0);
  // A file system without user attributes makes setxattr fail, so the attribute check below runs
  // only when setting it worked.
  const bool attributes = ::setxattr(destination.c_str(), "user.origin", "here", 4, 0) == 0;
  // Replaced holds the path and the stat of the file being replaced, and it is given to both open
  // and commit.
  AtomicFile::Replaced replaced{destination.string(), {}};
  ASSERT_EQ(::stat(destination.c_str(), &replaced.info), 0);

  AtomicFile output;
  ASSERT_EQ(output.open(destination, replaced), 0);
  ASSERT_EQ(writeAll(output.fd(), "new", 3), 0);
  ASSERT_EQ(output.commit(replaced, false), 0);
  struct stat after {};
  ASSERT_EQ(::stat(destination.c_str(), &after), 0);
  // The inode differs, so the destination was replaced by a new file rather than rewritten in
  // place.
  EXPECT_NE(after.st_ino, replaced.info.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 07755u);  // set-user-ID, set-group-ID and sticky: owner and group kept
  EXPECT_EQ(readFile(destination), "new");
  if (attributes) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(destination.c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "here");
  }
}

TEST(RemoveStaleTemporaries, TakesOnlyWhatNoRunHoldsOfItsOwnDestinations) {
  const TempDir dir;
  const std::string a = std::string(230, 'n') + "-a";
  const std::string b = std::string(230, 'n') + "-b";
  // All three names carry a's key. left is unlocked, held will be locked, and fifo is no regular
  // file.
  const fs::path left = dir / temporaryName(a, "Zz99Yy");
  const fs::path held = dir / temporaryName(a, "Hh11Hh");
  const fs::path fifo = dir / temporaryName(a, "Ff00Ff");
  writeFile(left, "partial");
  writeFile(held, "in progress");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Old enough for the sweep on any file system.
  const timespec epoch[2] = {{0, 0}, {0, 0}};
  for (const fs::path& path : {left, held}) ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), epoch, 0), 0);
  const Fd holder(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);

  // The sweep is given only b's key, so a's temporaries are out of its reach.
  removeStaleTemporaries(dir.path(), {temporaryKey(b)});
  EXPECT_TRUE(fs::exists(left));
  // Given the destination dir/a, the sweep removes only the unlocked regular file. The locked
  // temporary and the fifo stay, even though their names match.
  removeStaleTemporariesBeside({(dir / a).string()});
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(FollowedDestination, IsTheFileALinkNames) {
  const TempDir dir;
  writeFile(dir / "target.html", "t");
  fs::create_symlink("target.html", dir / "link.html");
  fs::create_symlink("link.html", dir / "link-to-link.html");
  fs::create_symlink("nowhere.html", dir / "dangling.html");
  bool dangling = true;
  // A plain path that does not exist is returned as it is, and dangling is set to false even
  // though it started true.
  EXPECT_EQ(followedDestination(dir / "plain.html", dangling), dir / "plain.html");
  EXPECT_FALSE(dangling);
  // A chain of two links is followed to the file at its end, which is compared in canonical form.
  EXPECT_EQ(followedDestination(dir / "link-to-link.html", dangling), fs::canonical(dir / "target.html"));
  EXPECT_FALSE(dangling);
  followedDestination(dir / "dangling.html", dangling);
  EXPECT_TRUE(dangling);
}

TEST(LinkOver, MakesANameOfTheOldFileANameOfTheNewOne) {
  const TempDir dir;
  writeFile(dir / "old.html", "old");
  fs::create_hard_link(dir / "old.html", dir / "other-name.html");
  fs::create_symlink("other-name.html", dir / "link.html");
  struct stat old {};
  ASSERT_EQ(::stat((dir / "old.html").c_str(), &old), 0);
  writeFile(dir / "new.html", "new");

  // Through the link: the file it names is relinked, the link stays.
  ASSERT_EQ(linkOver(dir / "new.html", dir / "link.html", old.st_dev, old.st_ino), 0);
  EXPECT_TRUE(fs::equivalent(dir / "new.html", dir / "other-name.html"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.html"));
  EXPECT_EQ(readFile(dir / "old.html"), "old");
  EXPECT_TRUE(temporariesIn(dir.path()).empty());

  // A name that is another file by now is left alone.
  EXPECT_EQ(linkOver(dir / "new.html", dir / "old.html", old.st_dev, old.st_ino + 1), ESTALE);
  EXPECT_EQ(linkOver(dir / "new.html", dir / "gone.html", old.st_dev, old.st_ino), ESTALE);
  EXPECT_EQ(readFile(dir / "old.html"), "old");
  EXPECT_FALSE(fs::exists(dir / "gone.html"));
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

}  // namespace
}  // namespace pagefilter::files
