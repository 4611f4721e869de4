#include "cli/command.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>
#include <iostream>
#include <new>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/runner.h"
#include "files/atomic_file.h"

namespace pagefilter::cli {
namespace {

struct ClosedAtStart {
  bool input = false;
  bool output = false;
};

// Standard input, output or error closed by the caller: /dev/null is opened
// in its place, as GNU tools do, so that no file the run opens can take the
// number and receive what was meant for the console.
ClosedAtStart openNullOnClosedStandardDescriptors() {
  bool closed[3] = {};
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    closed[fd] = true;
    // The lowest free descriptor, this one, since those below are open.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return {closed[0], closed[1]};
}

int run(int argc, const char* const* argv, ClosedAtStart closed) {
  const ParsedCommandLine parsed = parseCommandLine(argc, argv);
  if (!parsed.options) return parsed.exitCode;
  const Options& options = *parsed.options;

  Plan plan;
  if (const auto usage = makePlan(options, plan)) {
    std::cerr << "pagefilter-cli: " << *usage << "\n";
    return kExitUsage;
  }

  if (plan.target != Target::StandardOutput) files::removeTemporariesOnInterrupt();
  const bool readsStandardInput =
      std::any_of(plan.jobs.begin(), plan.jobs.end(), [](const Job& job) { return isStandardStream(job.input); });
  Console console(progressStyle(options.progress, Terminals::ofThisProcess(), readsStandardInput,
                                plan.target == Target::StandardOutput),
                  plan.jobs.size() + plan.unplanned.size(), plan.totalSize);
  for (const Unplanned& file : plan.unplanned) console.failure(file.path, file.reason);

  RunSettings settings;
  settings.modes = options.modes;
  settings.profile = options.profile;
  settings.threads = options.jobs;
  settings.sync = options.sync;
  settings.standardInputClosed = closed.input;
  settings.standardOutputClosed = closed.output;
  runJobs(plan, settings, console);

  console.finish();
  if (options.stats) console.printStats();
  return console.failures() == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int runCommand(int argc, const char* const* argv) {
  const ClosedAtStart closed = openNullOnClosedStandardDescriptors();
  // A reader that goes away makes writing standard output fail with EPIPE,
  // reported like any other write error (status 1), instead of a signal that
  // would end the other files' work half-way.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run(argc, argv, closed);
  } catch (const std::bad_alloc&) {
    std::cerr << "pagefilter-cli: out of memory\n";
  } catch (const std::exception& error) {
    std::cerr << "pagefilter-cli: " << error.what() << "\n";
  }
  return kExitFailed;
}

}  // namespace pagefilter::cli
