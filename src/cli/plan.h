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
#include "files/tree.h"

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

// An operand, or a file met in a walk, that cannot become a job: reported
// as a failed file when the run starts.
struct Unplanned {
  std::string path;
  std::string reason;
};

// In place, another name of a file that a job filters under its first
// name: a hard link. Once the job has replaced the file, this name is made a
// link to the result, so that every name shows the filtered page and the
// names stay one file.
struct LinkedName {
  std::size_t job = 0;  // index of the job that filters the file
  std::string path;     // as found
  files::FileId id;     // the file as planned: a name that is another file by then is left alone
};

struct Plan {
  Target target = Target::StandardOutput;
  std::vector<Job> jobs;
  std::vector<Unplanned> unplanned;
  std::vector<LinkedName> linkedNames;  // in the order of their jobs
  std::uint64_t totalSize = 0;
};

// The path "-" that stands for standard input.
bool isStandardStream(std::string_view path);

// Fills `plan`; returns a usage error when the operands do not fit the
// options (several inputs for standard output, "-" with other operands, an
// output directory that holds an input directory...).
//
// In-place runs filter each file once, however many names reach it: a
// second pass would change it again. Two spellings of one path, or a
// symbolic link and the file it names, make one job; the other names of a
// file with hard links become LinkedNames of its job. A link found in a walk
// that leads out of the tree walked is never written through.
std::optional<std::string> makePlan(const Options& options, Plan& plan);

}  // namespace pagefilter::cli
