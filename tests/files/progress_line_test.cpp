// The progress line as each place gets it: redrawn and erased on a terminal
// of its own, plain lines without a control code anywhere else, and
// messages that never land inside a line.
#include "files/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "files/fd.h"
#include "support/files.h"

namespace pagefilter::files {
namespace {

// What a progress line wrote into a file.
class Written {
 public:
  Written() : fd_(::open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) {}
  [[nodiscard]] int fd() const { return fd_.get(); }
  [[nodiscard]] std::string text() const { return pagefilter::test::readFile(dir_ / "stderr").value_or(""); }

 private:
  pagefilter::test::TempDir dir_;
  Fd fd_;
};

TEST(ProgressLine, PlainLinesCarryNoControlCodeAndEndWithTheTotals) {
  const Written log;
  {
    ProgressLine line(log.fd(), ProgressLine::Style::Lines, 3, 3'000'000);
    line.addFiles(1, 0);
    line.addBytes(1'000'000);
    line.message("pagefilter-cli: b.html: No such file or directory\n");
    line.addFiles(1, 1);
    line.addBytes(2'000'000);
  }  // the destructor ends it
  const std::string text = log.text();
  EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos) << text;
  const std::regex shape(
      "pagefilter-cli: b.html: No such file or directory\n"
      "(\\d+/3 files, [0-9.]+ MB, [0-9.]+ MB/s.*\n)*"
      "3/3 files, 3\\.0 MB, [0-9.]+ MB/s, 1 failed\n");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

TEST(ProgressLine, ARedrawnLineIsErasedBeforeEachMessageAndAtTheEnd) {
  const Written terminal;
  {
    ProgressLine line(terminal.fd(), ProgressLine::Style::Redraw, 2, 0);
    line.message("first\n");
    line.addFiles(2, 0);
    line.finish();
    line.message("after\n");  // once finished, nothing is redrawn
  }
  // Redraws between the two messages (on a slow machine) are erased too.
  const std::regex shape(
      "\r0/2 files, 0\\.0 MB, [^\r\n]*\x1b\\[K\r\x1b\\[Kfirst\n((\r[^\r\n]*\x1b\\[K)+\r\x1b\\[K)?after\n");
  EXPECT_TRUE(std::regex_match(terminal.text(), shape)) << terminal.text();
}

TEST(ProgressLine, NoneWritesMessagesAlone) {
  const Written err;
  {
    ProgressLine line(err.fd(), ProgressLine::Style::None, 1, 10);
    line.addFiles(1, 0);
    line.message("one\n");
    EXPECT_EQ(line.text(), "1/1 files, 0.0 MB, 0.0 MB/s");
  }
  EXPECT_EQ(err.text(), "one\n");
}

}  // namespace
}  // namespace pagefilter::files
