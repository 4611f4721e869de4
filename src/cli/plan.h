// Which files a run reads and where each result goes, worked out from the
// operands before any file is touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace pagefilter::cli {

enum class Target {
  StandardOutput,  // one input, the result on standard output
  File,            // -o FILE: one input, the result to that file
  Directory,       // -o DIR
  InPlace,         // -i
};

// Plain strings: a tree of a million pages is a million of these.
struct Job {
  std::string input;       // "-": standard input
  std::string output;      // the destination; unused for standard output
  std::uint64_t size = 0;  // as listed, for the progress line only
};

struct Failure {
  std::string path;
  std::string reason;
};

struct Plan {
  Target target = Target::StandardOutput;
  std::vector<Job> jobs;
  std::vector<Failure> failures;  // operands that cannot become a job
  std::uint64_t totalSize = 0;
};

// The path "-" that stands for standard input.
bool isStandardStream(std::string_view path);

// Fills `plan`; returns a usage error when the operands do not fit the
// options (several inputs for standard output, "-" with other operands, an
// output directory that holds an input directory...).
//
// In-place runs filter each file once, however many names reach it (a link
// and its target, two spellings of one path), and never write through a
// link found in a walk that leads out of the tree walked.
std::optional<std::string> makePlan(const Options& options, Plan& plan);

}  // namespace pagefilter::cli
