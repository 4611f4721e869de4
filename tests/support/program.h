// Runs the pagefilter program as its callers do: a process in a working
// directory, judged by its exit code and files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pagefilter::test {

struct ProgramResult {
  int exitCode = -1;    // -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  std::string printed;  // everything written to stdout and stderr
};

struct ProgramOptions {
  int asUser = -1;  // drop to this uid and gid first (only possible as root)
  std::optional<std::uint64_t> fileSizeLimit;      // RLIMIT_FSIZE, in bytes
  std::optional<std::uint64_t> addressSpaceLimit;  // RLIMIT_AS, in bytes
};

// One run of the program, started at construction. The destructor kills a
// run that was not waited for.
class Program {
 public:
  Program(const std::filesystem::path& dir, const ProgramOptions& options = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  // True while the process has not ended (it is not reaped).
  [[nodiscard]] bool running() const;
  ProgramResult wait();

 private:
  std::filesystem::path printedPath_;
  pid_t pid_ = -1;
  bool limited_ = false;
};

// Runs the program with `dir` as its working directory and waits for it.
ProgramResult runProgram(const std::filesystem::path& dir, const ProgramOptions& options = {});
// The same, as user `asUser` (see ProgramOptions).
ProgramResult runProgram(const std::filesystem::path& dir, int asUser);

// The reference for every other form of the filter: what the program makes
// of `page` in these modes, run in a scratch directory of its own. That is
// "abcx2_", or "abcx1_" when the body stage is skipped; "abcx1_" starts as the
// page, which the body stage reads as it lies when the whitespace stage is
// skipped.
std::string programOutput(std::string_view page, int whitespaceMode, int bodyMode);

}  // namespace pagefilter::test
