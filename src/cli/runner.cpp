#include "cli/runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <unordered_set>
#include <vector>

#include "cli/atomic_file.h"
#include "cli/io.h"

namespace pagefilter::cli {
namespace {

namespace fs = std::filesystem;

// Large enough that a read or write costs little per byte, small enough that
// a thread needs a few MB whatever the size of the page.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// One thread's filter and buffers, reused from file to file.
class Worker {
 public:
  Worker(const RunSettings& settings, Target target, Console& console)
      : settings_(settings), target_(target), console_(console), filter_(settings.modes),
        input_(std::make_unique<char[]>(kBlockSize)) {
  }

  void run(const Job& job) {
    try {
      if (process(job)) console_.fileDone();
    } catch (const std::bad_alloc&) {
      console_.failure(job.input, reason(ENOMEM));
    } catch (const std::exception& error) {
      console_.failure(job.input, error.what());
    }
  }

 private:
  struct Source {
    Fd owned;
    int fd = -1;
    struct stat info {};
  };

  bool fail(const std::string& path, int error) { return fail(path, reason(error)); }
  bool fail(const std::string& path, const std::string& why) {
    console_.failure(isStandardStream(path) ? "standard input" : path, why);
    return false;
  }

  bool process(const Job& job) {
    Source source;
    if (isStandardStream(job.input)) {
      source.fd = STDIN_FILENO;
    } else {
      source.owned = Fd(::open(job.input.c_str(), O_RDONLY | O_CLOEXEC));
      if (!source.owned.valid()) return fail(job.input, errno);
      source.fd = source.owned.get();
    }
    if (::fstat(source.fd, &source.info) != 0) return fail(job.input, errno);
    if (S_ISDIR(source.info.st_mode)) return fail(job.input, EISDIR);
    if (S_ISREG(source.info.st_mode)) ::posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    filter_.reset();
    return target_ == Target::StandardOutput ? toStandardOutput(job, source) : toFile(job, source);
  }

  bool toStandardOutput(const Job& job, const Source& source) {
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && S_ISREG(source.info.st_mode) &&
        sameFile(out, source.info)) {
      return fail(job.input, "input and output are the same file");
    }
    const Copied copied = copy(source.fd, STDOUT_FILENO);
    if (copied.readError != 0) return fail(job.input, copied.readError);
    if (copied.writeError != 0) return fail("standard output", copied.writeError);
    return true;
  }

  bool toFile(const Job& job, const Source& source) {
    fs::path destination = job.output;
    if (target_ == Target::InPlace) {
      // Through a symbolic link, the file it names is replaced, not the link.
      std::error_code error;
      if (fs::is_symlink(fs::symlink_status(destination, error))) {
        destination = fs::canonical(job.output, error);
        if (error) return fail(job.output, error.value());
      }
    } else {
      ensureDirectory(destination.parent_path());
    }

    // Kept from the file replaced; a new file gets what creat() would give it.
    std::optional<AtomicFile::Replaced> replaced;
    struct stat existing {};
    if (::stat(destination.c_str(), &existing) == 0) {
      if (S_ISDIR(existing.st_mode)) return fail(job.output, EISDIR);
      if (target_ != Target::InPlace && sameFile(existing, source.info)) {
        return fail(job.input, "input and output are the same file");
      }
      replaced = AtomicFile::Replaced{existing.st_mode & 07777, existing.st_uid, existing.st_gid};
    }

    AtomicFile output;
    if (const int error = output.open(destination)) return fail(job.output, error);
    const Copied copied = copy(source.fd, output.fd());
    if (copied.readError != 0) return fail(job.input, copied.readError);
    if (copied.writeError != 0) return fail(job.output, copied.writeError);
    if (const int error = output.commit(replaced, settings_.sync)) return fail(job.output, error);
    return true;
  }

  // -o DIR with -r: the tree's directories are made as their first file needs them.
  void ensureDirectory(const fs::path& directory) {
    if (directory.empty() || directory == madeDirectory_) return;
    std::error_code error;
    fs::create_directories(directory, error);  // a failure shows when the file is created
    if (!error) madeDirectory_ = directory;
  }

  struct Copied {
    int readError = 0;
    int writeError = 0;
  };

  // Streams `in` through the filter into `out`: each piece of output is
  // written as the filter hands it over, straight from the filter's own area
  // (no copy). After a write error the rest of the input is not read.
  Copied copy(int in, int out) {
    Copied result;
    std::uint64_t written = 0;
    auto sink = [&](std::string_view piece) {
      if (result.writeError != 0) return;
      result.writeError = writeAll(out, piece.data(), piece.size());
      written += piece.size();
    };
    for (;;) {
      std::size_t length = 0;
      result.readError = readSome(in, input_.get(), kBlockSize, length);
      if (result.readError != 0) return result;
      if (length == 0) {
        filter_.finish(sink);
      } else {
        console_.bytesRead(length);
        filter_.write(std::string_view(input_.get(), length), sink);
      }
      console_.bytesWritten(std::exchange(written, 0));
      if (result.writeError != 0 || length == 0) return result;
    }
  }

  const RunSettings& settings_;
  const Target target_;
  Console& console_;
  Filter filter_;
  std::unique_ptr<char[]> input_;
  fs::path madeDirectory_;
};

// Temporary files that killed runs left beside this run's destinations: each
// destination directory is listed once, before any worker starts.
void sweepDestinations(const Plan& plan) {
  std::map<fs::path, std::unordered_set<std::string_view>> byDirectory;
  std::vector<std::string> names;
  names.reserve(plan.jobs.size());
  std::vector<fs::path> directories;
  for (const Job& job : plan.jobs) {
    const fs::path output(job.output);
    names.push_back(output.filename().string());
    directories.push_back(output.parent_path());
  }
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    byDirectory[directories[i]].insert(temporaryKey(names[i]));
  }
  for (const auto& [directory, keys] : byDirectory) removeStaleTemporaries(directory, keys);
}

}  // namespace

void runJobs(const Plan& plan, const RunSettings& settings, Console& console) {
  if (plan.target != Target::StandardOutput) sweepDestinations(plan);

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
