#include "cli/runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <thread>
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

// One thread's filter and buffers, reused from file to file.
class Worker {
 public:
  Worker(const RunSettings& settings, Target target, Console& console)
      : settings_(settings), target_(target), console_(console), progress_(console),
        filter_(settings.modes, settings.profile) {}

  void run(const Job& job) {
    try {
      if (process(job)) console_.fileDone();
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
    if (target_ == Target::StandardOutput) {
      // A standard output closed by the caller is no place to write to.
      if (settings_.standardOutputClosed) return fail("standard output", files::reason(EBADF));
      if (fromStandardInput) return report(job, filter_.filterStream(STDIN_FILENO, STDOUT_FILENO, &progress_));
      const files::Fd input(::open(job.input.c_str(), O_RDONLY | O_CLOEXEC));
      if (!input.valid()) return fail(job.input, files::reason(errno));
      return report(job, filter_.filterStream(input.get(), STDOUT_FILENO, &progress_));
    }
    fs::path destination = job.output;
    if (target_ == Target::InPlace) {
      // Through a symbolic link, the file it names is replaced, not the link.
      std::error_code error;
      if (fs::is_symlink(fs::symlink_status(destination, error))) {
        destination = fs::canonical(job.output, error);
        if (error) return fail(job.output, error.message());
      }
    } else if (target_ == Target::Directory) {
      ensureDirectory(destination.parent_path());
    }
    files::FileOptions options;
    options.sync = settings_.sync;
    options.refuseSameFile = target_ != Target::InPlace;
    if (fromStandardInput) {
      return report(job, filter_.filterToFile(STDIN_FILENO, destination.string(), options, &progress_));
    }
    return report(job, filter_.filterFile(job.input, destination.string(), options, &progress_));
  }

  bool report(const Job& job, const files::Outcome& outcome) {
    if (!outcome.failure) return true;
    if (outcome.failure->side == files::Failure::Side::Source) return fail(job.input, outcome.failure->reason);
    return fail(target_ == Target::StandardOutput ? "standard output" : job.output, outcome.failure->reason);
  }

  bool fail(const std::string& path, const std::string& why) {
    console_.failure(isStandardStream(path) ? "standard input" : path, why);
    return false;
  }

  // -o DIR with -r: the tree's directories are made as their first file needs them.
  void ensureDirectory(const fs::path& directory) {
    if (directory.empty() || directory == madeDirectory_) return;
    std::error_code error;
    fs::create_directories(directory, error);  // a failure shows when the file is created
    if (!error) madeDirectory_ = directory;
  }

  const RunSettings& settings_;
  const Target target_;
  Console& console_;
  ConsoleProgress progress_;
  files::FileFilter filter_;
  fs::path madeDirectory_;
};

}  // namespace

void runJobs(const Plan& plan, const RunSettings& settings, Console& console) {
  if (plan.target != Target::StandardOutput) {
    // Temporary files that killed runs left beside this run's destinations.
    std::vector<std::string> destinations;
    destinations.reserve(plan.jobs.size());
    for (const Job& job : plan.jobs) destinations.push_back(job.output);
    files::removeStaleTemporariesBeside(destinations);
  }

  std::atomic<std::size_t> next{0};
  auto work = [&] {
    Worker worker(settings, plan.target, console);
    for (std::size_t i = next.fetch_add(1); i < plan.jobs.size(); i = next.fetch_add(1)) {
      worker.run(plan.jobs[i]);
    }
  };
  const std::size_t threads = std::clamp<std::size_t>(settings.threads, 1, std::max<std::size_t>(plan.jobs.size(), 1));
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(work);
  work();  // this thread is one of them
  for (std::thread& thread : pool) thread.join();
}

}  // namespace pagefilter::cli
