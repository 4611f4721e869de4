// A page filtered from one descriptor or file into another: the bytes of
// the library, destinations refused before the source is opened, links at
// the destination followed, and a quiet pipe's settled output let out.
#include "files/file_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>

#include "files/fd.h"
#include "support/files.h"

namespace pagefilter::files {
namespace {

namespace fs = std::filesystem;
using pagefilter::test::readFile;
using pagefilter::test::TempDir;
using pagefilter::test::writeFile;

// A tab, doubled spaces, an upper-case body tag, CRLF line ends and a comment give several modes
// something to change.
const std::string kPage = "<html>\t<head>  </head>\n<BODY>\r\na  b<!-- c -->\r\nd\r\n";

TEST(FileFilter, WritesTheLibrarysBytesThroughALinkAndRefusesWhatIsNotOurs) {
  const TempDir dir;
  writeFile(dir / "page.html", kPage);
  writeFile(dir / "target.html", "old");
  fs::create_symlink("target.html", dir / "link.html");
  fs::create_symlink("nowhere.html", dir / "dangling.html");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  FileFilter filter(Modes{});
  const FileOptions options;

  // The page is written through the link into target.html, and link.html stays a symlink.
  // counts.in is the size of the input and counts.out the size of the filtered bytes.
  Outcome outcome = filter.filterFile((dir / "page.html").string(), (dir / "link.html").string(), options);
  ASSERT_FALSE(outcome.failure) << outcome.failure->reason;
  EXPECT_EQ(readFile(dir / "target.html"), pagefilter::filter(kPage));
  EXPECT_TRUE(fs::is_symlink(dir / "link.html"));
  EXPECT_EQ(outcome.counts.in, kPage.size());
  EXPECT_EQ(outcome.counts.out, pagefilter::filter(kPage).size());

  struct Case {
    const char* destination;
    Failure::Side side;
    const char* reason;
  };
  // reason turns an errno into its message text, which is compared as a string.
  const std::string isDirectory = reason(EISDIR);
  const Case cases[] = {
      {"dangling.html", Failure::Side::Destination, kDanglingLink},
      {"folder", Failure::Side::Destination, isDirectory.c_str()},
      {"fifo", Failure::Side::Destination, kNotRegular},  // never opened: it would block
      {"page.html", Failure::Side::Source, kSameFile},
  };
  FileOptions refuseSame;
  refuseSame.refuseSameFile = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    outcome = filter.filterFile((dir / "page.html").string(), (dir / c.destination).string(), refuseSame);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->side, c.side);
    EXPECT_EQ(outcome.failure->reason, c.reason);
  }
  // None of the refusals followed the dangling link far enough to create its target, and the
  // source stays unchanged.
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.html"));
  EXPECT_FALSE(fs::exists(dir / "nowhere.html"));
  EXPECT_EQ(readFile(dir / "page.html"), kPage);
}

TEST(FileFilter, InPlaceAReadOnlyFileIsKept) {
  const TempDir dir;
  writeFile(dir / "page.html", kPage);
  ASSERT_EQ(::chmod((dir / "page.html").c_str(), 0444), 0);
  FileFilter filter(Modes{});
  // Source and destination are the same path, so this is in place. The file's 0444 mode leads to
  // kReadOnly, and the file is left untouched.
  const Outcome outcome = filter.filterFile((dir / "page.html").string(), (dir / "page.html").string(), {});
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->reason, kReadOnly);
  EXPECT_EQ(readFile(dir / "page.html"), kPage);
}

// Reads what `fd` has until `wanted` is among it, or 60 s pass.
std::string readUntil(int fd, const std::string& wanted) {
  std::string got;
  // This waits at most 60 polls of one second each. A poll that times out just tries again, while
  // a read error or end of file (length 0) stops the loop. Whatever arrived is returned, even if
  // wanted never came.
  for (int second = 0; second < 60 && got.find(wanted) == std::string::npos; ++second) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 1000) <= 0) continue;
    char buffer[4096];
    std::size_t length = 0;
    if (readSome(fd, buffer, sizeof buffer, length) != 0 || length == 0) break;
    got.append(buffer, length);
  }
  return got;
}

TEST(FileFilter, APipeThatGoesQuietGetsWhatIsSettled) {
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  Fd inRead(in[0]), inWrite(in[1]), outRead(out[0]), outWrite(out[1]);
  FileFilter filter(Modes{});
  // The filter runs on another thread. Closing outWrite after it returns gives the reader its end
  // of file.
  auto run = std::async(std::launch::async, [&] {
    Outcome outcome = filter.filterStream(inRead.get(), outWrite.get());
    outWrite = Fd();  // the end of the output
    return outcome;
  });
  const std::string first = "<html>\n<body>\nhi  there\n";
  ASSERT_EQ(writeAll(inWrite.get(), first.data(), first.size()), 0);
  // The writer waits; the line break may yet be joined away, the rest not.
  std::string got = readUntil(outRead.get(), "hi there");
  // The last line break is held back, since the next line might still join it. Everything before
  // it is settled and flushed while the input is quiet.
  EXPECT_EQ(got, "<html>\n<body>\nhi there");
  const std::string rest = "and  more\n";
  ASSERT_EQ(writeAll(inWrite.get(), rest.data(), rest.size()), 0);
  // Closing the write end is the end of the input.
  inWrite = Fd();
  // Nothing here is expected to match, so the read only ends at end of file, after the output
  // closes.
  got += readUntil(outRead.get(), "\xff");  // to the end
  EXPECT_FALSE(run.get().failure);
  // Added together, the two reads must equal the whole input filtered in one go.
  EXPECT_EQ(got, pagefilter::filter(first + rest));
}

}  // namespace
}  // namespace pagefilter::files
