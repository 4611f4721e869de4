// Runs the pagefilter program as its callers do: a process in a working
// directory, judged by its exit code and files.
#pragma once

#include <filesystem>
#include <string>

namespace pagefilter::testing {

struct ProgramResult {
  int exitCode = -1;    // -1 when it did not exit normally
  std::string printed;  // everything written to stdout and stderr
};

// Runs the program with `dir` as its working directory. With `asUser`, the
// child drops to that uid and gid first (only possible when running as root).
ProgramResult runProgram(const std::filesystem::path& dir, int asUser = -1);

}  // namespace pagefilter::testing
