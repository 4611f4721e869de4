// What a run guarantees when its surroundings work against it: a directory
// where a page should be, an output that is the input itself, a kill in the
// middle of a stage, a file size limit, a reader that goes away, too little
// memory. Each is a whole process, judged by its exit code and every file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/program.h"

namespace pagefilter::program {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const std::string kPage = "<html>\t<head>  </head>\n<BODY>\r\nText  one\t<!-- c -->\r\nTwo\r\n";

void writeConfig(const fs::path& dir, int whitespaceMode, int bodyMode) {
  test::writeFile(dir / "config.ini",
                  std::to_string(whitespaceMode) + "\n" + std::to_string(bodyMode) + "\n");
}

// A page of `size` bytes whose lines give both stages work.
std::string largePage(std::size_t size) {
  const std::string line = "  <p>Some\ttext   with  spaces</p> <!-- a comment -->\r\n";
  std::string page = "<html><head></head>\r\n<BODY>\r\n";
  while (page.size() + line.size() <= size) page += line;
  page.append(size - page.size(), 'x');
  return page;
}

TEST(RunGuarantees, ADirectoryAsAStageInputFailsAndTouchesItsOutputInEveryMode) {
  struct Case {
    const char* directory;  // the stage input laid as a directory
    const char* output;     // that stage's output
    int whitespaceMode;
    int bodyMode;
  };
  const Case cases[] = {
      {"abcx0_", "abcx1_", 0, 6}, {"abcx0_", "abcx1_", 1, 6}, {"abcx0_", "abcx1_", 2, 6},
      {"abcx0_", "abcx1_", 8, 6},  // a mode that selects nothing reads nothing, and still fails
      {"abcx1_", "abcx2_", 3, 4}, {"abcx1_", "abcx2_", 3, 5}, {"abcx1_", "abcx2_", 3, 6},
      {"abcx1_", "abcx2_", 3, 9},
  };
  for (const Case& c : cases) {
    for (const bool outputExists : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.directory << " a directory, modes " << c.whitespaceMode
                                      << "/" << c.bodyMode << (outputExists ? ", " : ", no ")
                                      << c.output);
      test::TempDir dir;
      writeConfig(dir.path(), c.whitespaceMode, c.bodyMode);
      fs::create_directory(dir / c.directory);
      if (outputExists) test::writeFile(dir / c.output, "earlier output");
      test::writeFile(dir / "eflag.ini", "0");

      const test::ProgramResult result = test::runProgram(dir.path());
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.printed, "");
      EXPECT_EQ(test::readFile(dir / "eflag.ini"), "1");
      if (outputExists) {
        EXPECT_EQ(test::readFile(dir / c.output), "earlier output");
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / c.output)));
      }
    }
  }
}

TEST(RunGuarantees, AStageWhoseOutputIsItsInputFailsAndEveryFileKeepsItsBytes) {
  struct Case {
    const char* input;
    const char* output;
    int whitespaceMode;
  };
  const Case cases[] = {{"abcx0_", "abcx1_", 2}, {"abcx1_", "abcx2_", 3}};
  for (const Case& c : cases) {
    for (const bool hardLink : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.output << (hardLink ? " a hard" : " a symbolic")
                                      << " link to " << c.input);
      test::TempDir dir;
      writeConfig(dir.path(), c.whitespaceMode, 6);
      test::writeFile(dir / "abcx0_", kPage);
      if (std::string(c.input) == "abcx1_") test::writeFile(dir / "abcx1_", kPage);
      if (std::string(c.output) == "abcx1_") test::writeFile(dir / "abcx2_", "earlier output");
      if (hardLink) {
        fs::create_hard_link(dir / c.input, dir / c.output);
      } else {
        fs::create_symlink(c.input, dir / c.output);
      }

      const test::ProgramResult result = test::runProgram(dir.path());
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(test::readFile(dir / "eflag.ini"), "1");
      EXPECT_EQ(test::readFile(dir / "abcx0_"), kPage);
      EXPECT_EQ(test::readFile(dir / c.input), kPage);
      EXPECT_EQ(test::readFile(dir / c.output), kPage);
      if (std::string(c.output) == "abcx1_") {
        EXPECT_EQ(test::readFile(dir / "abcx2_"), "earlier output");
      }
    }
  }
}

// Feeds a run's input through a FIFO, so that the run is exactly where the
// test says: blocked on its input (its configuration, or a page after that
// much of it).
class FifoRun : public testing::Test {
 protected:
  void SetUp() override {
    // The test writes into the FIFO; a run that ended early must show as a
    // failed expectation, not kill the test.
    previousPipeHandler_ = signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override { signal(SIGPIPE, previousPipeHandler_); }

  static bool writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
      const ssize_t count = write(fd, bytes, size);
      if (count <= 0) return false;
      bytes += count;
      size -= static_cast<std::size_t>(count);
    }
    return true;
  }

 private:
  void (*previousPipeHandler_)(int) = SIG_DFL;
};

TEST_F(FifoRun, ARunKilledInAnyStageLeavesOneInTheStatusFile) {
  const std::string page = largePage(80'000'000);
  struct Case {
    const char* fifo;  // the input of the stage that is killed
    int whitespaceMode;
  };
  for (const Case c : {Case{"abcx0_", 2}, Case{"abcx1_", 3}}) {
    for (const int percent : {10, 50, 90}) {
      SCOPED_TRACE(testing::Message() << "killed in the stage reading " << c.fifo << " after "
                                      << percent << "% of the page");
      test::TempDir dir;
      writeConfig(dir.path(), c.whitespaceMode, 6);
      // As left by an earlier run that succeeded.
      test::writeFile(dir / "eflag.ini", "0");
      ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0600), 0);

      test::Program run(dir.path());
      const int fd = open((dir / c.fifo).c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      const std::size_t part = page.size() / 100 * static_cast<std::size_t>(percent);
      EXPECT_TRUE(writeAll(fd, page.data(), part));
      // Once the pipe has been drained, the run waits for more input.
      for (int waited = 0; waited < 10'000; ++waited) {
        int pending = 0;
        if (ioctl(fd, FIONREAD, &pending) != 0 || pending == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(run.running());
      EXPECT_EQ(kill(run.pid(), SIGTERM), 0);
      const test::ProgramResult result = run.wait();
      close(fd);
      EXPECT_EQ(result.signal, SIGTERM);
      EXPECT_EQ(test::readFile(dir / "eflag.ini"), "1");
    }
  }

  // The same page as a file: the run ends and says so.
  test::TempDir dir;
  writeConfig(dir.path(), 2, 6);
  test::writeFile(dir / "abcx0_", page);
  test::writeFile(dir / "eflag.ini", "1");
  const test::ProgramResult result = test::runProgram(dir.path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(test::readFile(dir / "eflag.ini"), "0");
}

// "1" goes to the status file before "config.ini" is opened: a run that
// waits on it (a FIFO that no one writes) leaves no earlier "0" standing.
TEST_F(FifoRun, TheStatusFileSaysOneBeforeTheConfigurationIsRead) {
  test::TempDir dir;
  test::writeFile(dir / "eflag.ini", "0");
  ASSERT_EQ(mkfifo((dir / "config.ini").c_str(), 0600), 0);
  test::Program run(dir.path());
  std::optional<std::string> status;
  for (int waited = 0; waited < 30'000 && (status = test::readFile(dir / "eflag.ini")) != "1"; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(status, "1") << "the status file still said 0 while the run waited for its configuration";
  ASSERT_TRUE(run.running());
  const int fd = open((dir / "config.ini").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(writeAll(fd, "3\n7\n", 4));
  close(fd);
  const test::ProgramResult result = run.wait();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(test::readFile(dir / "eflag.ini"), "0");
}

TEST(RunGuarantees, AnOutputBeyondTheFileSizeLimitIsAWriteError) {
  test::TempDir dir;
  writeConfig(dir.path(), 2, 6);
  test::writeFile(dir / "abcx0_", largePage(1'000'000));
  test::writeFile(dir / "abcx2_", "earlier output");
  test::writeFile(dir / "eflag.ini", "0");
  test::ProgramOptions options;
  options.fileSizeLimit = 300 * 1024;

  const test::ProgramResult result = test::runProgram(dir.path(), options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.printed, "");
  EXPECT_EQ(test::readFile(dir / "eflag.ini"), "1");
  EXPECT_EQ(test::readFile(dir / "abcx2_"), "earlier output");
}

TEST(RunGuarantees, AnOutputPipeWhoseReaderLeftIsAWriteError) {
  test::TempDir dir;
  writeConfig(dir.path(), 2, 7);
  test::writeFile(dir / "abcx0_", largePage(1'000'000));
  test::writeFile(dir / "eflag.ini", "0");
  ASSERT_EQ(mkfifo((dir / "abcx1_").c_str(), 0600), 0);
  // Opened first without waiting for a writer, so that the run's open of its
  // output does not block; then read from until the run is writing. Not
  // inherited by the run: a reader of its own would keep the pipe open.
  const int reader = open((dir / "abcx1_").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  test::Program run(dir.path());
  // Until the run has opened its output a read gives 0 (no writer), then
  // EAGAIN until its first block arrives.
  char first = 0;
  ssize_t count = 0;
  for (int waited = 0; count <= 0 && waited < 30'000; ++waited) {
    count = read(reader, &first, 1);
    if (count <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(count, 1);
  close(reader);

  // A run that still held a reader would block in its write for ever.
  for (int waited = 0; run.running() && waited < 30'000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(run.running()) << "the run did not end when its reader went away";
  const test::ProgramResult result = run.wait();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.printed, "");
  EXPECT_EQ(test::readFile(dir / "eflag.ini"), "1");
}

TEST(RunGuarantees, TooLittleMemoryIsStatusOneWithTheOutputUntouched) {
  if (kSanitized) GTEST_SKIP() << "a sanitized program reserves more address space than any limit here allows";
  const std::string page = largePage(450'000);
  // The smallest address space in which the run succeeds, found by halving;
  // every limit below it must then fail cleanly or not start at all.
  const auto outcome = [&](std::uint64_t limit, bool check) {
    test::TempDir dir;
    writeConfig(dir.path(), 2, 6);
    test::writeFile(dir / "abcx0_", page);
    test::writeFile(dir / "abcx1_", "earlier abcx1_");
    test::writeFile(dir / "abcx2_", "earlier abcx2_");
    test::writeFile(dir / "eflag.ini", "0");
    test::ProgramOptions options;
    options.addressSpaceLimit = limit;
    const test::ProgramResult result = test::runProgram(dir.path(), options);
    if (check && result.exitCode == 1) {
      SCOPED_TRACE(testing::Message() << "address space limit " << limit);
      EXPECT_EQ(result.printed, "");
      EXPECT_EQ(test::readFile(dir / "eflag.ini"), "1");
      EXPECT_EQ(test::readFile(dir / "abcx2_"), "earlier abcx2_");
      const std::optional<std::string> whitespace = test::readFile(dir / "abcx1_");
      // Either the first stage failed before it opened its output, or it
      // completed and the second failed before opening its own.
      EXPECT_TRUE(whitespace == "earlier abcx1_" || (whitespace && whitespace->size() < page.size() &&
                                                     whitespace->size() > page.size() / 2));
    } else if (check && result.exitCode == 0) {
      EXPECT_EQ(test::readFile(dir / "eflag.ini"), "0");  // it just fitted after all
    } else if (check) {
      SCOPED_TRACE(testing::Message() << "address space limit " << limit << ", exit code "
                                      << result.exitCode << ", signal " << result.signal);
      // The program image itself did not fit: the process could not be
      // started, or the C library gave up while it set the process up,
      // before main (it may say so on stderr). Nothing of the run may have
      // happened then.
      EXPECT_EQ(test::readFile(dir / "eflag.ini"), "0");
      EXPECT_EQ(test::readFile(dir / "abcx1_"), "earlier abcx1_");
      EXPECT_EQ(test::readFile(dir / "abcx2_"), "earlier abcx2_");
    }
    return result.exitCode;
  };

  std::uint64_t low = 64 * 1024;
  std::uint64_t high = std::uint64_t{4} << 30;
  ASSERT_EQ(outcome(high, false), 0);
  while (high - low > 4096) {
    const std::uint64_t middle = (low + high) / 2;
    (outcome(middle, false) == 0 ? high : low) = middle;
  }
  int failedCleanly = 0;
  for (std::uint64_t limit = high - 4096; limit + 1024 * 1024 > high && limit > 4096; limit -= 16 * 1024) {
    failedCleanly += outcome(limit, true) == 1 ? 1 : 0;
  }
  EXPECT_GT(failedCleanly, 0) << "no limit made the run itself run out of memory";
}

}  // namespace
}  // namespace pagefilter::program
