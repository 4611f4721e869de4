/*
 * Program forks a child that sends stdout and stderr to a per-run file, may switch to another
 * user, enters the working directory, sets resource limits and execs the program, either directly
 * or through a launcher. The child exits with 126 when setup fails and 127 when exec fails, and
 * wait() checks for both. wait() reaps the child, reads the printed file and deletes it.
 * runProgram and programOutput build on this.
 */
#include "support/program.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/modes.h"
#include "support/files.h"

namespace pagefilter::test {
namespace {

// The pid keeps separate test processes apart, and the counter keeps runs within one process
// apart.
std::filesystem::path printedFileFor(pid_t parent) {
  static int count = 0;
  return std::filesystem::temp_directory_path() /
         ("pagefilter-printed-" + std::to_string(parent) + "-" + std::to_string(++count));
}

// The program, where another user may run it: a copy in a folder of this
// process's that everyone may enter (the build tree may be in a home folder
// that only its owner may enter), made once and removed at exit.
const std::string& programForOtherUsers() {
  // Built once by the function-local static on first use; its destructor removes the copy when the
  // process exits.
  struct Copy {
    std::filesystem::path dir;
    std::string program;
    Copy() {
      std::string pattern = (std::filesystem::temp_directory_path() / "pagefilter-program-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
      dir = pattern;
      // These perms amount to 0755 and replace the existing bits on both the folder and the copy.
      const auto everyone = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                            std::filesystem::perms::others_exec;
      std::filesystem::permissions(dir, everyone);
      const std::filesystem::path copy = dir / "pagefilter";
      std::filesystem::copy_file(PAGEFILTER_BINARY, copy);
      std::filesystem::permissions(copy, everyone);
      program = copy.string();
    }
    ~Copy() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  };
  static const Copy copy;
  return copy.program;
}

// With no value, the inherited limit stays. Otherwise both the soft and the hard limit are set, so
// the child cannot raise it again.
bool setLimit(int resource, const std::optional<std::uint64_t>& bytes) {
  if (!bytes) return true;
  const rlimit limit{static_cast<rlim_t>(*bytes), static_cast<rlim_t>(*bytes)};
  return setrlimit(resource, &limit) == 0;
}

}  // namespace

// limited_ is recorded so that wait() accepts exit code 127 under a limit.
Program::Program(const std::filesystem::path& dir, const ProgramOptions& options)
    : printedPath_(printedFileFor(getpid())),
      limited_(options.fileSizeLimit.has_value() || options.addressSpaceLimit.has_value()) {
  const std::string printed = printedPath_.string();
  const std::string where = dir.string();
  // A program built for another processor runs under the emulator that
  // this variable names (a wrapper taking the program as its argument).
  const char* launcher = getenv("PAGEFILTER_TEST_LAUNCHER");
  // Every string the child needs is built before the fork, because afterwards only
  // async-signal-safe calls may be made.
  const std::string program = options.asUser >= 0 ? programForOtherUsers() : std::string(PAGEFILTER_BINARY);
  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork failed";
    return;
  }
  // The parent returns here; the code below runs in the child only.
  if (pid_ != 0) return;
  // Only async-signal-safe calls from here on.
  const int sink = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  // 126 tells wait() that setup failed.
  if (sink < 0 || dup2(sink, 1) < 0 || dup2(sink, 2) < 0) _exit(126);
  // The run starts with the dispositions a caller's shell would give it.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  if (options.asUser >= 0) {
    const auto user = static_cast<uid_t>(options.asUser);
    if (fchown(sink, user, static_cast<gid_t>(user)) != 0) _exit(126);
    // Groups are dropped before setgid, and setgid comes before setuid, because after setuid the
    // process can no longer change them. The gid is taken to equal the uid.
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(user)) != 0 || setuid(user) != 0) {
      _exit(126);
    }
  }
  // chdir runs after the user switch, so that user must be able to enter the directory.
  if (chdir(where.c_str()) != 0) _exit(126);
  // The limits apply to the exec'ed program too; under RLIMIT_AS it may fail to start and exit
  // 127.
  if (!setLimit(RLIMIT_FSIZE, options.fileSizeLimit) ||
      !setLimit(RLIMIT_AS, options.addressSpaceLimit)) {
    _exit(126);
  }
  if (launcher != nullptr && launcher[0] != '\0') {
    // The launcher becomes argv[0], and the program path is its only argument.
    execl(launcher, launcher, program.c_str(), static_cast<char*>(nullptr));
  } else {
    execl(program.c_str(), "pagefilter", static_cast<char*>(nullptr));
  }
  // Reached only when execl fails.
  _exit(127);
}

// The killed child is reaped through wait(). Its exitCode stays -1, so the 126 check there passes.
Program::~Program() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait();
  }
}

// WNOWAIT leaves the child reapable for wait(). The zeroed info matters because WNOHANG may not
// fill it, and a si_pid of 0 then means no exit yet.
bool Program::running() const {
  siginfo_t info{};
  return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// Retries on EINTR. pid_ is set to -1 on every path after that, so a second wait() or the
// destructor does nothing.
ProgramResult Program::wait() {
  ProgramResult result;
  if (pid_ <= 0) return result;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid failed";
      pid_ = -1;
      return result;
    }
  }
  pid_ = -1;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // A missing printed file counts as empty output.
  result.printed = readFile(printedPath_).value_or("");
  std::error_code ignored;
  std::filesystem::remove(printedPath_, ignored);
  EXPECT_NE(result.exitCode, 126) << "could not set up the child";
  // Under a memory limit the program may legitimately fail to start.
  if (!limited_) {
    EXPECT_NE(result.exitCode, 127) << "could not start " << PAGEFILTER_BINARY;
  }
  return result;
}

// The temporary is destroyed after wait() has set pid_ to -1, so nothing is killed.
ProgramResult runProgram(const std::filesystem::path& dir, const ProgramOptions& options) {
  return Program(dir, options).wait();
}

ProgramResult runProgram(const std::filesystem::path& dir, int asUser) {
  ProgramOptions options;
  options.asUser = asUser;
  return runProgram(dir, options);
}

std::string programOutput(std::string_view page, int whitespaceMode, int bodyMode) {
  TempDir dir;
  // config.ini holds the two modes, one per line.
  writeFile(dir / "config.ini", std::to_string(whitespaceMode) + "\n" + std::to_string(bodyMode) + "\n");
  writeFile(dir / "abcx0_", page);
  writeFile(dir / "abcx1_", page);
  const ProgramResult result = runProgram(dir.path());
  EXPECT_EQ(result.exitCode, 0) << "the program failed in modes " << whitespaceMode << "/" << bodyMode;
  return readFile(dir / (bodyMode == PAGEFILTER_BODY_NONE ? "abcx1_" : "abcx2_")).value_or("");
}

}  // namespace pagefilter::test
