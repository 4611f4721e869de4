// Runs the jobs of a plan on a pool of threads, each with its own filter and
// buffers, and reports each file that fails; the others go on.
#pragma once

#include "cli/console.h"
#include "cli/plan.h"
#include "pagefilter/pagefilter.hpp"

namespace pagefilter::cli {

struct RunSettings {
  Modes modes;
  Profile profile = Profile::Exact;
  unsigned threads = 1;
  bool sync = false;
  // Closed when the program started (they were opened on /dev/null since):
  // reading or writing them is the error it would have been.
  bool standardInputClosed = false;
  bool standardOutputClosed = false;
};

// With -o DIR, the directories of the outputs are made first, each once; one
// that cannot be made is reported once, with the directory that failed and
// why, and the files bound for it fail without a line each. In place, the
// other names of a file that has several (plan.linkedNames) are linked to
// its result once it is written.
void runJobs(const Plan& plan, const RunSettings& settings, Console& console);

}  // namespace pagefilter::cli
