// What each file fault does to a run, as a whole process: exit code, status
// byte, and the exact state of every file afterwards. Nothing is printed.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "body/body_filter.h"
#include "support/block_driver.h"
#include "support/files.h"
#include "support/program.h"
#include "whitespace/whitespace_normaliser.h"

namespace pagefilter::program {
namespace {

namespace fs = std::filesystem;

enum class Fault {
  None,
  Missing,
  Directory,  // a directory of that name
  FullDisk,   // a symlink to /dev/full
  NoAccess,   // unreadable (inputs) or unwritable (outputs) for the user who runs it
};

const char* faultName(Fault fault) {
  switch (fault) {
    case Fault::None: return "no fault";
    case Fault::Missing: return "missing";
    case Fault::Directory: return "a directory";
    case Fault::FullDisk: return "on a full disk";
    case Fault::NoAccess: return "no access";
  }
  return "?";
}

// What a file must be after the run.
enum class After { Same, Absent, Directory, FullDiskLink, Whitespace, Body, StatusOk, StatusFailed };

constexpr std::array<const char*, 5> kNames = {"config.ini", "abcx0_", "abcx1_", "abcx2_", "eflag.ini"};

struct FaultCase {
  std::size_t file;  // index into kNames
  Fault fault;
  int exitCode;
  std::array<After, 5> after;  // in the order of kNames
};

constexpr After S = After::Same;

// The user for the NoAccess rows: as root, "nobody" (root reads and writes
// anything); otherwise whoever runs the tests. -1: this process itself.
std::optional<int> noAccessUser() {
  if (geteuid() != 0) return -1;
  if (getpwnam("nobody") == nullptr) return std::nullopt;
  return static_cast<int>(getpwnam("nobody")->pw_uid);
}

TEST(FaultMatrix, EachFileFaultGivesAClearStatusAndLosesNothing) {
  const std::string page = "<html>\t<head>  </head>\n<BODY>\r\na  b<!-- c -->\r\nd\r\n";
  detail::WhitespaceNormaliser normaliser(WhitespaceMode::CollapseSpacesDropTabs, detail::Implementation::Reference);
  const std::string whitespace = test::transformInBlocks(normaliser, page);
  detail::BodyFilter filter(BodyMode::StripCommentsJoinLines, detail::Implementation::Reference);
  const std::string body = test::transformInBlocks(filter, whitespace);
  const std::array<std::string, 5> before = {"2\n6\n", page, "old1", "old2", "x"};

  using A = After;
  const FaultCase cases[] = {
      {0, Fault::None, 0, {S, S, A::Whitespace, A::Body, A::StatusOk}},
      {0, Fault::Missing, 1, {A::Absent, S, S, S, A::StatusFailed}},
      {0, Fault::Directory, 1, {A::Directory, S, S, S, A::StatusFailed}},
      {0, Fault::NoAccess, 1, {S, S, S, S, A::StatusFailed}},
      {1, Fault::Missing, 1, {S, A::Absent, S, S, A::StatusFailed}},
      {1, Fault::Directory, 1, {S, A::Directory, S, S, A::StatusFailed}},
      {1, Fault::NoAccess, 1, {S, S, S, S, A::StatusFailed}},
      {2, Fault::Missing, 0, {S, S, A::Whitespace, A::Body, A::StatusOk}},
      {2, Fault::Directory, 1, {S, S, A::Directory, S, A::StatusFailed}},
      {2, Fault::FullDisk, 1, {S, S, A::FullDiskLink, S, A::StatusFailed}},
      {2, Fault::NoAccess, 1, {S, S, S, S, A::StatusFailed}},
      {3, Fault::Missing, 0, {S, S, A::Whitespace, A::Body, A::StatusOk}},
      {3, Fault::Directory, 1, {S, S, A::Whitespace, A::Directory, A::StatusFailed}},
      {3, Fault::FullDisk, 1, {S, S, A::Whitespace, A::FullDiskLink, A::StatusFailed}},
      {3, Fault::NoAccess, 1, {S, S, A::Whitespace, S, A::StatusFailed}},
      // The status file cannot report its own fault: the exit code does.
      {4, Fault::Missing, 0, {S, S, A::Whitespace, A::Body, A::StatusOk}},
      {4, Fault::Directory, 0, {S, S, A::Whitespace, A::Body, A::Directory}},
      {4, Fault::FullDisk, 0, {S, S, A::Whitespace, A::Body, A::FullDiskLink}},
      {4, Fault::NoAccess, 0, {S, S, A::Whitespace, A::Body, S}},
  };

  const std::optional<int> restricted = noAccessUser();
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(testing::Message() << kNames[c.file] << " " << faultName(c.fault));
    if (c.fault == Fault::FullDisk && !fs::exists("/dev/full")) continue;
    if (c.fault == Fault::NoAccess && !restricted) {
      ADD_FAILURE() << "running as root without a user 'nobody': no-access faults cannot be shown";
      continue;
    }
    test::TempDir dir;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      const fs::path path = dir / kNames[i];
      if (i != c.file) {
        test::writeFile(path, before[i]);
        continue;
      }
      switch (c.fault) {
        case Fault::None:
          test::writeFile(path, before[i]);
          break;
        case Fault::Missing:
          break;
        case Fault::Directory:
          fs::create_directory(path);
          break;
        case Fault::FullDisk:
          fs::create_symlink("/dev/full", path);
          break;
        case Fault::NoAccess:
          test::writeFile(path, before[i]);
          break;
      }
    }
    int user = -1;
    if (c.fault == Fault::NoAccess) {
      user = *restricted;
      if (user >= 0) {
        // The other user owns the directory and every file in it, as the
        // caller would; only the faulted file is closed to it.
        fs::permissions(dir.path(), fs::perms::all);
        for (const auto& entry : fs::directory_iterator(dir.path())) {
          ASSERT_EQ(lchown(entry.path().c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0);
        }
      }
      const bool input = c.file <= 1;
      fs::permissions(dir / kNames[c.file], input ? fs::perms::owner_write : fs::perms::owner_read);
    }

    const test::ProgramResult result = test::runProgram(dir.path(), user);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.printed, "");

    for (std::size_t i = 0; i < kNames.size(); ++i) {
      SCOPED_TRACE(kNames[i]);
      const fs::path path = dir / kNames[i];
      std::error_code ignored;  // readable again, where it exists
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::add | fs::perm_options::nofollow, ignored);
      std::optional<std::string> expected;
      switch (c.after[i]) {
        case After::Same:
          expected = before[i];
          break;
        case After::Absent:
          EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
          continue;
        case After::Directory:
          EXPECT_TRUE(fs::is_directory(fs::symlink_status(path)));
          continue;
        case After::FullDiskLink:
          EXPECT_TRUE(fs::is_symlink(path));
          continue;
        case After::Whitespace:
          expected = whitespace;
          break;
        case After::Body:
          expected = body;
          break;
        case After::StatusOk:
          expected = "0";
          break;
        case After::StatusFailed:
          expected = "1";
          break;
      }
      EXPECT_EQ(test::readFile(path), expected);
    }
  }
}

}  // namespace
}  // namespace pagefilter::program
