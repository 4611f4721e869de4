// Everything the program writes to standard error: one line per failing
// file, a line per extra name of a file filtered once, the progress line
// where it is wanted, and the summary of --stats. All go through the
// progress line's lock, so that no message lands inside a progress line.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "files/progress_line.h"

namespace pagefilter::cli {

// Which of the standard streams are terminals.
struct Terminals {
  bool input = false;
  bool output = false;
  bool error = false;

  static Terminals ofThisProcess();
};

// How progress is shown on standard error. Redrawn in place only on a
// terminal that the run does not write its output to nor read its input
// from, where a redraw could erase a byte of the page or of what is typed:
// by default there, and nowhere else. Asked for (--progress) anywhere else,
// as plain lines without control codes.
files::ProgressLine::Style progressStyle(ProgressChoice choice, const Terminals& terminals, bool readsStandardInput,
                                         bool writesStandardOutput);

// A file name as messages show it: one line, control bytes and backslashes
// written as C escapes (\n, \t, \x1b, \\), everything else as it is.
std::string shownName(std::string_view path);

class Console {
 public:
  Console(files::ProgressLine::Style progress, std::size_t totalFiles, std::uint64_t totalBytes);

  // "pagefilter-cli: PATH: REASON", the path shown escaped; counts the file
  // as failed.
  void failure(const std::string& path, const std::string& reason);
  // Counts a file as failed whose reason was told once for several (the
  // output directory that could not be made).
  void failureTold() { progress_.addFiles(0, 1); }
  // "pagefilter-cli: PATH: TEXT" for a name that was done without a job of
  // its own (a hard link to a file filtered under another name).
  void linkedName(const std::string& path, const std::string& text);

  void bytesRead(std::uint64_t count) { progress_.addBytes(count); }
  void bytesWritten(std::uint64_t count) { bytesOut_.fetch_add(count, std::memory_order_relaxed); }
  void fileDone() { progress_.addFiles(1, 0); }

  // Ends the progress line. Idempotent.
  void finish() { progress_.finish(); }
  // "pagefilter-cli: N files (F failed), [L hard links kept, ]B bytes in,
  // B bytes out, S s".
  void printStats();

  [[nodiscard]] std::size_t failures() const { return progress_.filesFailed(); }

 private:
  files::ProgressLine progress_;
  std::atomic<std::uint64_t> bytesOut_{0};
  std::atomic<std::size_t> linkedNames_{0};
};

}  // namespace pagefilter::cli
