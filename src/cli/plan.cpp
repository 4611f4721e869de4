#include "cli/plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "cli/atomic_file.h"
#include "cli/io.h"

namespace pagefilter::cli {
namespace {

namespace fs = std::filesystem;

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
};

FileId idOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino, true};
}

class Planner {
 public:
  Planner(const Options& options, Plan& plan) : options_(options), plan_(plan) {
    if (options.outputDir) outputDirId_ = idOf(*options.outputDir);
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
  // Every regular file under `root`, in name order, to the same relative path
  // under the output directory. Symbolic links to directories are not
  // followed (no cycles); links to files are read as files.
  void walk(const fs::path& root) {
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
      const fs::path directory = std::move(pending.back());
      pending.pop_back();
      std::error_code error;
      std::vector<fs::directory_entry> entries;
      for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
      }
      if (error) {
        plan_.failures.push_back({directory.string(), error.message()});
        continue;
      }
      std::sort(entries.begin(), entries.end());
      std::vector<fs::path> subdirectories;
      for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!temporaryFor(name).empty()) continue;  // another run's unfinished output
        std::error_code entryError;
        if (entry.is_directory(entryError) && !entry.is_symlink(entryError)) {
          if (!isOutputDirectory(entry.path())) subdirectories.push_back(entry.path());
        } else if (entry.is_regular_file(entryError)) {
          const std::uintmax_t size = entry.file_size(entryError);
          add(entry.path(), entry.path().lexically_relative(root), entryError ? 0 : size);
        }
      }
      // Reversed onto the stack, so that they come off in name order.
      pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
    }
  }

  // A tree written into itself would be read back as input on a later run.
  bool isOutputDirectory(const fs::path& directory) const {
    if (!outputDirId_.known) return false;
    const FileId id = idOf(directory);
    return id.known && id.device == outputDirId_.device && id.inode == outputDirId_.inode;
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
  FileId outputDirId_;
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
