#include "support/program.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"

namespace pagefilter::testing {

ProgramResult runProgram(const std::filesystem::path& dir, int asUser) {
  ProgramResult result;
  TempDir capture;
  const std::filesystem::path printedPath = capture / "printed";

  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    const int sink = open(printedPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (sink < 0 || dup2(sink, 1) < 0 || dup2(sink, 2) < 0) _exit(126);
    if (asUser >= 0) {
      if (fchown(sink, static_cast<uid_t>(asUser), static_cast<gid_t>(asUser)) != 0) _exit(126);
      if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(asUser)) != 0 ||
          setuid(static_cast<uid_t>(asUser)) != 0) {
        _exit(126);
      }
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(PAGEFILTER_BINARY, "pagefilter", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid failed";
      return result;
    }
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.printed = readFile(printedPath).value_or("");
  EXPECT_NE(result.exitCode, 126) << "could not set up the child";
  EXPECT_NE(result.exitCode, 127) << "could not start " << PAGEFILTER_BINARY;
  return result;
}

}  // namespace pagefilter::testing
