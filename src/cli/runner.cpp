#include "cli/runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "files/atomic_file.h"
#include "files/fd.h"
#include "files/file_filter.h"

namespace pagefilter::cli {
namespace {

namespace fs = std::filesystem;

// The console counts the bytes for the progress line.
class ConsoleProgress final : public files::Progress {
 public:
  explicit ConsoleProgress(Console& console) : console_(console) {}
  void moved(std::uint64_t read, std::uint64_t written) override {
    console_.bytesRead(read);
    console_.bytesWritten(written);
  }

 private:
  Console& console_;
};

// Makes `directory` and the directories above it that are missing. On
// failure, sets `failed` to the one that could not be made and returns the
// errno value.
int makeDirectories(const fs::path& directory, fs::path& failed) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (!error) return 0;
  // Which one, and why: made one by one from the top.
  fs::path made;
  for (const fs::path& part : directory) {
    made /= part;
    if (::mkdir(made.c_str(), 0777) == 0) continue;
    const int why = errno;
    struct stat info {};
    if (::stat(made.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      failed = made;
      return ENOTDIR;  // a file stands where the directory goes
    }
    failed = made;
    return why;
  }
  failed = directory;
  return error.value();
}

// The directories of the outputs under -o DIR, made before any job runs.
// Returns those that could not be made.
std::unordered_set<std::string> makeOutputDirectories(const Plan& plan, Console& console) {
  std::set<std::string> directories;
  for (const Job& job : plan.jobs) directories.insert(fs::path(job.output).parent_path().string());
  std::unordered_set<std::string> failed;
  std::set<std::string> told;
  for (const std::string& directory : directories) {
    if (directory.empty()) continue;
    fs::path culprit;
    if (const int error = makeDirectories(directory, culprit)) {
      failed.insert(directory);
      if (told.insert(culprit.string()).second) console.failure(culprit.string(), files::reason(error));
    }
  }
  return failed;
}

// One thread's filter and buffers, reused from file to file.
class Worker {
 public:
  Worker(const Plan& plan, const RunSettings& settings, const std::unordered_set<std::string>& unmade,
         Console& console)
      : plan_(plan), settings_(settings), unmade_(unmade), console_(console), progress_(console),
        filter_(settings.modes, settings.profile) {}

  void run(std::size_t index) {
    const Job& job = plan_.jobs[index];
    try {
      const bool done = process(job);
      if (done) console_.fileDone();
      linkOtherNames(index, done);
    } catch (const std::bad_alloc&) {
      console_.failure(job.input, files::reason(ENOMEM));
    } catch (const std::exception& error) {
      console_.failure(job.input, error.what());
    }
  }

 private:
  bool process(const Job& job) {
    const bool fromStandardInput = isStandardStream(job.input);
    if (fromStandardInput && settings_.standardInputClosed) return fail(job.input, files::reason(EBADF));
    if (plan_.target == Target::StandardOutput) {
      // A standard output closed by the caller is no place to write to.
      if (settings_.standardOutputClosed) return fail("standard output", files::reason(EBADF));
      if (fromStandardInput) return report(job, filter_.filterStream(STDIN_FILENO, STDOUT_FILENO, &progress_));
      const files::Fd input(::open(job.input.c_str(), O_RDONLY | O_CLOEXEC));
      if (!input.valid()) return fail(job.input, files::reason(errno));
      return report(job, filter_.filterStream(input.get(), STDOUT_FILENO, &progress_));
    }
    if (plan_.target == Target::Directory && unmade_.count(fs::path(job.output).parent_path().string()) != 0) {
      console_.failureTold();  // its directory was reported
      return false;
    }
    files::FileOptions options;
    options.sync = settings_.sync;
    options.refuseSameFile = plan_.target != Target::InPlace;
    if (fromStandardInput) {
      return report(job, filter_.filterToFile(STDIN_FILENO, job.output, options, &progress_));
    }
    return report(job, filter_.filterFile(job.input, job.output, options, &progress_));
  }

  // The other names of the file the job filtered in place become links to
  // its result (or, when it failed, are reported as not done).
  void linkOtherNames(std::size_t index, bool done) {
    const auto [first, last] =
        std::equal_range(plan_.linkedNames.begin(), plan_.linkedNames.end(), LinkedName{index, {}, {}},
                         [](const LinkedName& a, const LinkedName& b) { return a.job < b.job; });
    const std::string& input = plan_.jobs[index].input;
    for (auto name = first; name != last; ++name) {
      if (!done) {
        console_.failure(name->path, "left as it is: a hard link to " + shownName(input) + ", which failed");
        continue;
      }
      const int error = files::linkOver(input, name->path, name->id.device, name->id.inode);
      if (error == 0) {
        console_.linkedName(name->path, "a hard link to " + shownName(input) + ": filtered once, the link kept");
      } else if (error == ESTALE) {
        console_.failure(name->path, "no longer a hard link to " + shownName(input) + ": left as it is");
      } else {
        console_.failure(name->path, files::reason(error) + " (a hard link to " + shownName(input) +
                                         ", filtered under that name)");
      }
    }
  }

  bool report(const Job& job, const files::Outcome& outcome) {
    if (!outcome.failure) return true;
    if (outcome.failure->side == files::Failure::Side::Source) return fail(job.input, outcome.failure->reason);
    return fail(plan_.target == Target::StandardOutput ? "standard output" : job.output, outcome.failure->reason);
  }

  bool fail(const std::string& path, const std::string& why) {
    console_.failure(isStandardStream(path) ? "standard input" : path, why);
    return false;
  }

  const Plan& plan_;
  const RunSettings& settings_;
  const std::unordered_set<std::string>& unmade_;
  Console& console_;
  ConsoleProgress progress_;
  files::FileFilter filter_;
};

}  // namespace

void runJobs(const Plan& plan, const RunSettings& settings, Console& console) {
  std::unordered_set<std::string> unmade;
  if (plan.target == Target::Directory) unmade = makeOutputDirectories(plan, console);
  if (plan.target != Target::StandardOutput) {
    // Temporary files that killed runs left beside this run's destinations.
    std::vector<std::string> destinations;
    destinations.reserve(plan.jobs.size() + plan.linkedNames.size());
    for (const Job& job : plan.jobs) destinations.push_back(job.output);
    for (const LinkedName& name : plan.linkedNames) destinations.push_back(name.path);
    files::removeStaleTemporariesBeside(destinations);
  }

  std::atomic<std::size_t> next{0};
  auto work = [&] {
    Worker worker(plan, settings, unmade, console);
    for (std::size_t i = next.fetch_add(1); i < plan.jobs.size(); i = next.fetch_add(1)) worker.run(i);
  };
  const std::size_t threads = std::clamp<std::size_t>(settings.threads, 1, std::max<std::size_t>(plan.jobs.size(), 1));
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(work);
  work();  // this thread is one of them
  for (std::thread& thread : pool) thread.join();
}

}  // namespace pagefilter::cli
