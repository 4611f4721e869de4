// The whole of pagefilter-cli: the command line read, the run planned and
// done, and the exit status.
#pragma once

namespace pagefilter::cli {

// Called once, from main(), before any other thread starts: it sets how the
// process takes SIGPIPE, SIGXFSZ and the signals that end it, and opens
// /dev/null on standard descriptors closed by the caller.
int runCommand(int argc, const char* const* argv);

}  // namespace pagefilter::cli
