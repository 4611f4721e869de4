// pagefilter-cli: the filter of the pagefilter program as a command line
// for pipes, single pages, whole trees and in-place batches.
#include <unistd.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <new>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/runner.h"
#include "files/atomic_file.h"

namespace {

using namespace pagefilter::cli;

int run(int argc, const char* const* argv) {
  const ParsedCommandLine parsed = parseCommandLine(argc, argv);
  if (!parsed.options) return parsed.exitCode;
  const Options& options = *parsed.options;

  Plan plan;
  if (const auto usage = makePlan(options, plan)) {
    std::cerr << "pagefilter-cli: " << *usage << "\n";
    return kExitUsage;
  }

  if (plan.target != Target::StandardOutput) pagefilter::files::removeTemporariesOnInterrupt();
  const bool progress = options.progress == ProgressChoice::On ||
                        (options.progress == ProgressChoice::Auto && ::isatty(STDERR_FILENO) == 1);
  Console console(progress, plan.jobs.size() + plan.failures.size(), plan.totalSize);
  for (const Failure& failure : plan.failures) console.failure(failure.path, failure.reason);

  RunSettings settings;
  settings.modes = options.modes;
  settings.threads = options.jobs;
  settings.sync = options.sync;
  runJobs(plan, settings, console);

  console.finish();
  if (options.stats) console.printStats();
  return console.failures() == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away makes writing standard output fail with EPIPE,
  // reported like any other write error (status 1), instead of a signal that
  // would end the other files' work half-way.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "pagefilter-cli: out of memory\n";
  } catch (const std::exception& error) {
    std::cerr << "pagefilter-cli: " << error.what() << "\n";
  }
  return kExitFailed;
}
