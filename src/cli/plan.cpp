#include "cli/plan.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "files/fd.h"
#include "files/tree.h"

namespace pagefilter::cli {
namespace {

namespace fs = std::filesystem;
using files::reason;

class Planner {
 public:
  Planner(const Options& options, Plan& plan) : options_(options), plan_(plan) {
    if (options.outputDir) outputDirId_ = files::fileIdOf(*options.outputDir);
  }

  void addOperand(const fs::path& operand) {
    std::error_code error;
    const fs::file_status status = fs::status(operand, error);
    if (fs::is_directory(status)) {
      if (!options_.recursive) {
        plan_.failures.push_back({operand.string(), reason(EISDIR) + " (-r walks it)"});
        return;
      }
      walk(operand);
      return;
    }
    // Anything else is opened as it is: a missing or unreadable file reports
    // its own reason when its job runs.
    std::uint64_t size = 0;
    if (fs::is_regular_file(status)) size = fs::file_size(operand, error);
    add(operand, operand.filename(), error ? 0 : size);
  }

 private:
  // Every regular file under `root` to the same relative path under the
  // output directory; what cannot be filtered is reported.
  void walk(const fs::path& root) {
    files::Tree tree = files::walkTree(root.string(), outputDirId_);
    for (files::TreeFile& file : tree.files) add(file.path, file.relative, file.size);
    for (files::TreeProblem& problem : tree.problems) {
      plan_.failures.push_back({std::move(problem.path), std::move(problem.reason)});
    }
  }

  void add(const fs::path& input, const fs::path& relative, std::uint64_t size) {
    Job job{input.string(), {}, size};
    switch (plan_.target) {
      case Target::StandardOutput: break;
      case Target::Directory: job.output = (fs::path(*options_.outputDir) / relative).string(); break;
      case Target::InPlace: job.output = job.input; break;
    }
    if (plan_.target != Target::StandardOutput) {
      // Two inputs with one destination: the second would silently win. The
      // paths are compared as written (no file system calls per file).
      const auto [it, fresh] =
          destinations_.emplace(fs::path(job.output).lexically_normal().string(), job.input);
      if (!fresh) {
        plan_.failures.push_back({job.input, "same output " + job.output + " as " + it->second});
        return;
      }
    }
    plan_.totalSize += size;
    plan_.jobs.push_back(std::move(job));
  }

  const Options& options_;
  Plan& plan_;
  std::optional<files::FileId> outputDirId_;
  std::unordered_map<std::string, std::string> destinations_;
};

}  // namespace

bool isStandardStream(std::string_view path) { return path == "-"; }

std::optional<std::string> makePlan(const Options& options, Plan& plan) {
  plan = Plan{};
  std::vector<std::string> operands = options.operands;
  if (operands.empty()) operands.emplace_back("-");
  plan.target = options.inPlace ? Target::InPlace
                : options.outputDir ? Target::Directory
                                    : Target::StandardOutput;

  const bool standardInput = std::find(operands.begin(), operands.end(), "-") != operands.end();
  if (standardInput && (operands.size() > 1 || plan.target != Target::StandardOutput)) {
    return "standard input (-) goes to standard output only, as the sole input";
  }
  if (plan.target == Target::StandardOutput) {
    if (operands.size() > 1) return "several inputs need -o DIR or -i (standard output takes one)";
    std::error_code error;
    if (!standardInput && fs::is_directory(operands.front(), error)) {
      return "a directory needs -o DIR or -i (standard output takes one file)";
    }
  }
  if (standardInput) {
    plan.jobs.push_back({"-", {}, 0});
    return std::nullopt;
  }

  Planner planner(options, plan);
  for (const std::string& operand : operands) planner.addOperand(operand);
  return std::nullopt;
}

}  // namespace pagefilter::cli
