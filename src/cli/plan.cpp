#include "cli/plan.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "files/fd.h"
#include "files/overlap.h"
#include "files/tree.h"

namespace pagefilter::cli {
namespace {

namespace fs = std::filesystem;
using files::reason;

class Planner {
 public:
  Planner(const Options& options, Plan& plan) : options_(options), plan_(plan) {
    walk_.selection = options.selection;
    walk_.hidden = options.hidden;
    if (options.output && plan.target == Target::Directory) walk_.skip = files::fileIdOf(*options.output);
  }

  void addOperand(const fs::path& operand) {
    std::error_code error;
    const fs::file_status status = fs::status(operand, error);
    if (fs::is_directory(status)) {
      if (!options_.recursive) {
        plan_.unplanned.push_back({operand.string(), reason(EISDIR) + " (-r walks it)"});
        return;
      }
      walk(operand);
      return;
    }
    // Anything else is opened as it is: a missing or unreadable file reports
    // its own reason when its job runs.
    std::uint64_t size = 0;
    if (fs::is_regular_file(status)) size = fs::file_size(operand, error);
    if (plan_.target == Target::InPlace && !firstName(files::fileIdOf(operand.string()), operand.string())) return;
    add(operand, operand.filename(), error ? 0 : size);
  }

 private:
  // Every file of the tree that the walk takes, to the same relative path
  // under the output directory; what cannot be filtered is reported.
  void walk(const fs::path& root) {
    files::Tree tree = files::walkTree(root.string(), walk_);
    for (files::TreeFile& file : tree.files) {
      if (plan_.target == Target::InPlace) {
        if (file.leavesTree) {
          plan_.unplanned.push_back({std::move(file.path), "a link out of the tree: not written through"});
          continue;
        }
        if (!firstName(file.id, file.path)) continue;
      }
      add(file.path, file.relative, file.size);
    }
    for (files::TreeProblem& problem : tree.problems) {
      plan_.unplanned.push_back({std::move(problem.path), std::move(problem.reason)});
    }
  }

  // In place, a file is filtered under the first name that reaches it: a
  // second pass would change it again. A later name that resolves to another
  // path is a hard link, relinked to the result once the job is done.
  bool firstName(const std::optional<files::FileId>& id, const std::string& path) {
    if (!id) return true;  // a missing file: its job reports why
    const auto [it, fresh] = inPlace_.try_emplace({id->device, id->inode}, plan_.jobs.size());
    if (fresh) return true;
    const std::size_t job = it->second;
    std::vector<std::string>& names = resolvedNames_[job];
    if (names.empty()) names.push_back(resolved(plan_.jobs[job].input));
    std::string name = resolved(path);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
      plan_.linkedNames.push_back({job, path, *id});
    }
    return false;
  }

  static std::string resolved(const std::string& path) {
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    return error ? fs::absolute(path, error).lexically_normal().string() : canonical.string();
  }

  void add(const fs::path& input, const fs::path& relative, std::uint64_t size) {
    Job job{input.string(), {}, size};
    switch (plan_.target) {
      case Target::StandardOutput: break;
      case Target::File: job.output = *options_.output; break;
      case Target::Directory: job.output = (fs::path(*options_.output) / relative).string(); break;
      case Target::InPlace: job.output = job.input; break;
    }
    if (plan_.target == Target::Directory) {
      // Two inputs with one destination: the second would silently win. The
      // paths are compared as written (no file system calls per file).
      const auto [it, fresh] =
          destinations_.emplace(fs::path(job.output).lexically_normal().string(), job.input);
      if (!fresh) {
        plan_.unplanned.push_back({job.input, "same output " + job.output + " as " + it->second});
        return;
      }
    }
    plan_.totalSize += size;
    plan_.jobs.push_back(std::move(job));
  }

  const Options& options_;
  Plan& plan_;
  files::WalkOptions walk_;
  std::unordered_map<std::string, std::string> destinations_;
  std::map<std::pair<dev_t, ino_t>, std::size_t> inPlace_;  // the job of each file, in place
  // The names, links resolved, of each file met under several names.
  std::unordered_map<std::size_t, std::vector<std::string>> resolvedNames_;
};

// -o names a directory when it ends in '/', is one already, or has to be
// one: for several inputs, or a walk.
bool outputIsDirectory(const Options& options, const std::vector<std::string>& operands) {
  std::error_code error;
  return options.output->ends_with('/') || fs::is_directory(*options.output, error) || options.recursive ||
         operands.size() > 1;
}

}  // namespace

bool isStandardStream(std::string_view path) { return path == "-"; }

std::optional<std::string> makePlan(const Options& options, Plan& plan) {
  plan = Plan{};
  std::vector<std::string> operands = options.operands;
  if (operands.empty()) operands.emplace_back("-");
  if (options.inPlace) {
    plan.target = Target::InPlace;
  } else if (options.output) {
    plan.target = outputIsDirectory(options, operands) ? Target::Directory : Target::File;
  }

  const bool standardInput = std::find(operands.begin(), operands.end(), "-") != operands.end();
  if (standardInput && operands.size() > 1) return "standard input (-) is the sole input when it is one";
  if (standardInput && plan.target != Target::StandardOutput && plan.target != Target::File) {
    return "standard input (-) goes to standard output or to -o FILE";
  }
  if (plan.target == Target::StandardOutput && operands.size() > 1) {
    return "several inputs need -o DIR or -i (standard output takes one)";
  }
  if (plan.target == Target::StandardOutput || plan.target == Target::File) {
    std::error_code error;
    if (!standardInput && fs::is_directory(operands.front(), error)) {
      return "a directory needs -r with -o DIR or -i (" +
             std::string(plan.target == Target::File ? "-o FILE" : "standard output") + " takes one file)";
    }
  }
  if (plan.target == Target::Directory) {
    // An output directory that holds an input directory would have a run
    // write over inputs that it has not read yet.
    for (const std::string& operand : operands) {
      std::error_code error;
      if (fs::is_directory(operand, error)) {
        if (auto usage = files::outputHoldsInput(*options.output, operand)) return usage;
      }
    }
  }
  if (standardInput) {
    plan.jobs.push_back({"-", plan.target == Target::File ? *options.output : std::string(), 0});
    return std::nullopt;
  }

  Planner planner(options, plan);
  for (const std::string& operand : operands) planner.addOperand(operand);
  std::stable_sort(plan.linkedNames.begin(), plan.linkedNames.end(),
                   [](const LinkedName& a, const LinkedName& b) { return a.job < b.job; });
  return std::nullopt;
}

}  // namespace pagefilter::cli
