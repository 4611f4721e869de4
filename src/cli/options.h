// The command line of pagefilter-cli, parsed into what a run needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pagefilter/pagefilter.hpp"

namespace pagefilter::cli {

enum class ProgressChoice { Auto, On, Off };

struct Options {
  Modes modes;                           // -w, -b
  std::vector<std::string> operands;     // FILE|DIR ...; empty or "-": standard input
  std::optional<std::string> outputDir;  // -o
  bool recursive = false;                // -r
  bool inPlace = false;                  // -i
  bool sync = false;                     // --sync
  bool stats = false;                    // --stats
  unsigned jobs = 1;                     // -j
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
// (exit 0); a usage error is one line on standard error (exit 2).
ParsedCommandLine parseCommandLine(int argc, const char* const* argv);

}  // namespace pagefilter::cli
