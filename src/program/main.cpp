#include <csignal>

#include "program/run.h"

// Takes no arguments and prints nothing: "config.ini" in, the three data
// files and "eflag.ini" out, and the status as the exit code.
int main() {
#if defined(SIGPIPE)
  // An output that is a pipe whose reader went away, or a file past the
  // size limit, must be an ordinary write error (status 1), not a signal
  // that kills the run with an earlier status left behind.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(SIGXFSZ)
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  try {
    return pagefilter::program::runSequence();
  } catch (...) {
    // Nothing that goes wrong may end the run other than with status 1.
    pagefilter::program::writeStatus(pagefilter::program::kFailure);
    return pagefilter::program::kFailure;
  }
}
