#include "files/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace pagefilter::files {
namespace {

constexpr std::string_view kSuffixPattern = "XXXXXX";
// Room for the dot, the marker and the suffix within a 255-byte file name.
constexpr std::size_t kMaxNameInTemporary = 200;

bool lockedByNoOne(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// The temporary files being written, for the interrupt thread to remove.
struct OpenTemporaries {
  std::mutex mutex;
  std::set<std::string> paths;
};

OpenTemporaries& openTemporaries() {
  static OpenTemporaries registry;
  return registry;
}

void track(const std::string& path) {
  OpenTemporaries& registry = openTemporaries();
  const std::lock_guard lock(registry.mutex);
  registry.paths.insert(path);
}

void untrack(const std::string& path) {
  OpenTemporaries& registry = openTemporaries();
  const std::lock_guard lock(registry.mutex);
  registry.paths.erase(path);
}

}  // namespace

std::string_view temporaryFor(std::string_view name) {
  if (name.size() < 1 + kTempMarker.size() + kSuffixPattern.size() + 1 || name[0] != '.') return {};
  const std::size_t marker = name.size() - kSuffixPattern.size() - kTempMarker.size();
  if (name.substr(marker, kTempMarker.size()) != kTempMarker) return {};
  return name.substr(1, marker - 1);
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (temporary_.empty()) return;
  fd_ = Fd();
  ::unlink(temporary_.c_str());
  lock_ = Fd();
  untrack(temporary_.string());
  temporary_.clear();
}

int AtomicFile::open(const std::filesystem::path& destination) {
  discard();
  destination_ = destination;
  std::string name = destination.filename().string();
  if (name.size() > kMaxNameInTemporary) name.resize(kMaxNameInTemporary);
  const std::string prefix =
      (destination.parent_path() / ("." + name + std::string(kTempMarker))).string();
  // Created as creat() would create the destination itself (0666 less the
  // umask, which open() applies), not mkstemp()'s 0600, so that a new output
  // needs no mode of its own and the umask is never read or changed.
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}() ^
                                      (static_cast<std::uint64_t>(::getpid()) << 32)};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t bits = random();
    std::string path = prefix;
    for (std::size_t i = 0; i < kSuffixPattern.size(); ++i) {
      path += kLetters[bits % (sizeof kLetters - 1)];
      bits /= sizeof kLetters - 1;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    fd_ = Fd(fd);
    temporary_ = path;
    track(path);
    // Marks the file as in use until it is renamed or the process ends. The
    // lock belongs to the open file, so a second descriptor of it holds the
    // lock on after the close that commit() checks, up to the rename.
    lock_ = Fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (lock_.valid()) ::flock(lock_.get(), LOCK_EX);
    return 0;
  }
  return EEXIST;
}

int AtomicFile::commit(const std::optional<Replaced>& replaced, bool sync) {
  int error = 0;
  if (replaced) {
    // Only root may give a file away, and some file systems refuse even
    // root: the owner is kept where it can be, the permissions always.
    if (::geteuid() == 0) (void)::fchown(fd_.get(), replaced->owner, replaced->group);
    if (::fchmod(fd_.get(), replaced->mode) != 0) error = errno;
  }
  if (error == 0 && sync && ::fsync(fd_.get()) != 0) error = errno;
  if (error == 0) error = fd_.closeChecked();
  if (error == 0 && ::rename(temporary_.c_str(), destination_.c_str()) != 0) error = errno;
  if (error != 0) {
    discard();
    return error;
  }
  lock_ = Fd();
  untrack(temporary_.string());
  temporary_.clear();
  if (sync) {
    // The rename itself reaches the disk with the directory.
    std::filesystem::path parent = destination_.parent_path();
    if (parent.empty()) parent = ".";
    Fd directory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid() && ::fsync(directory.get()) != 0) return errno;
  }
  return 0;
}

void removeTemporariesOnInterrupt() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int which : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, which);
  if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
  std::thread([signals] {
    int received = 0;
    if (::sigwait(&signals, &received) != 0) return;
    OpenTemporaries& registry = openTemporaries();
    // Held to the end: no temporary file is opened or renamed after this.
    registry.mutex.lock();
    for (const std::string& path : registry.paths) ::unlink(path.c_str());
    // Ends the process as the signal would have, for the caller to see.
    ::signal(received, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, received);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(received);
  }).detach();
}

std::string_view temporaryKey(std::string_view destinationName) {
  return destinationName.substr(0, kMaxNameInTemporary);
}

void removeStaleTemporaries(const std::filesystem::path& directory,
                            const std::unordered_set<std::string_view>& names) {
  const std::filesystem::path where = directory.empty() ? std::filesystem::path(".") : directory;
  DIR* listing = ::opendir(where.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entryName = entry->d_name;
    const std::string_view owner = temporaryFor(entryName);
    if (!owner.empty() && names.count(owner) != 0) stale.emplace_back(entryName);
  }
  ::closedir(listing);
  for (const std::string& entryName : stale) {
    const std::filesystem::path path = where / entryName;
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid() && lockedByNoOne(fd.get())) ::unlink(path.c_str());
  }
}

void removeStaleTemporariesBeside(const std::vector<std::string>& destinations) {
  std::vector<std::filesystem::path> paths(destinations.begin(), destinations.end());
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const std::filesystem::path& path : paths) names.push_back(path.filename().string());
  std::map<std::filesystem::path, std::unordered_set<std::string_view>> byDirectory;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    byDirectory[paths[i].parent_path()].insert(temporaryKey(names[i]));
  }
  for (const auto& [directory, keys] : byDirectory) removeStaleTemporaries(directory, keys);
}

}  // namespace pagefilter::files
