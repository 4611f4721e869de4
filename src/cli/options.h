// The command line of pagefilter-cli, parsed into what a run needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/glob.h"
#include "pagefilter/pagefilter.hpp"

namespace pagefilter::cli {

enum class ProgressChoice { Auto, On, Off };

struct Options {
  Modes modes;                           // -w, -b
  Profile profile = Profile::Exact;      // --safe
  std::vector<std::string> operands;     // FILE|DIR ...; empty or "-": standard input
  std::optional<std::string> output;     // -o FILE, or -o DIR
  bool recursive = false;                // -r
  bool inPlace = false;                  // -i
  bool hidden = false;                   // --hidden
  files::Selection selection = files::pageFiles();  // --include, --exclude, in their order
  bool sync = false;                     // --sync
  bool stats = false;                    // --stats
  unsigned jobs = 1;                     // -j (0 on the command line: one per processor)
  ProgressChoice progress = ProgressChoice::Auto;
};

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // some file could not be done
inline constexpr int kExitUsage = 2;

struct ParsedCommandLine {
  std::optional<Options> options;  // empty: nothing to run, exit with exitCode
  int exitCode = kExitOk;
};

// Parses the command line. Help and version are printed to standard output
// (exit 0); a usage error is one line on standard error (exit 2). A repeated
// option takes its last value (--include and --exclude add up, in order).
ParsedCommandLine parseCommandLine(int argc, const char* const* argv);

}  // namespace pagefilter::cli
