#include "files/atomic_file.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace pagefilter::files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffixPattern = "XXXXXX";
// A file name holds 255 bytes: the dot, the key, the marker and the suffix.
constexpr std::size_t kMaxKey = 200;
constexpr std::size_t kHashDigits = 16;
// On a file system that shows new temporary files before they are locked:
// how long one must have been left alone before a sweep may take it for one
// that a killed run left.
constexpr auto kStaleAfter = std::chrono::seconds(10);

// FNV-1a: a hash that is the same on every machine and in every run.
std::uint64_t nameHash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325U;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3U;
  }
  return hash;
}

// The temporary files being written, for the interrupt thread to remove.
// A name is added and its file given that name under the lock, so the
// interrupt thread, which takes the lock for good, never misses a file.
struct OpenTemporaries {
  std::mutex mutex;
  std::set<std::string> paths;
};

OpenTemporaries& openTemporaries() {
  static OpenTemporaries registry;
  return registry;
}

std::string randomSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
  std::uint64_t bits = random();
  std::string suffix;
  for (std::size_t i = 0; i < kSuffixPattern.size(); ++i) {
    suffix += kLetters[bits % (sizeof kLetters - 1)];
    bits /= sizeof kLetters - 1;
  }
  return suffix;
}

// errno values with which a file system says it makes no unnamed files.
bool noUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

bool isUserAttribute(const char* name) { return std::string_view(name).starts_with("user."); }

// Whether files in `directory` are made without a name and then named (and
// so are never seen unlocked): the file system makes unnamed files, and
// /proc is there to name them by.
bool makesUnnamedFiles(const fs::path& directory) {
  if (::access("/proc/self/fd", F_OK) != 0) return false;
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

std::string temporaryKey(std::string_view destinationName) {
  if (destinationName.size() <= kMaxKey) return std::string(destinationName);
  char digits[kHashDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(nameHash(destinationName)));
  return std::string(destinationName.substr(0, kMaxKey - 1 - kHashDigits)) + "~" + digits;
}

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
  {
    OpenTemporaries& registry = openTemporaries();
    const std::lock_guard lock(registry.mutex);
    ::unlink(temporary_.c_str());
    registry.paths.erase(temporary_.string());
  }
  lock_ = Fd();
  temporary_.clear();
}

int AtomicFile::open(const fs::path& destination, const std::optional<Replaced>& replaced) {
  discard();
  destination_ = destination;
  const fs::path directory = destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
  std::string leaf(1, '.');
  leaf += temporaryKey(destination.filename().string());
  leaf += kTempMarker;
  const std::string prefix = (destination.parent_path() / leaf).string();
  // A new output is created as creat() would create it (0666 less the umask,
  // which the kernel applies); one that replaces another stays its owner's
  // alone until it has the replaced file's permissions.
  const mode_t mode = replaced ? 0600 : 0666;
  OpenTemporaries& registry = openTemporaries();

  // Made without a name and locked, then named: no other process ever sees
  // it unlocked.
  Fd unnamed(::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (!unnamed.valid() && !noUnnamedFiles(errno)) return errno;
  if (unnamed.valid()) {
    if (::flock(unnamed.get(), LOCK_EX) != 0) return errno;
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string path = prefix + randomSuffix();
      const std::lock_guard lock(registry.mutex);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        registry.paths.insert(path);
        temporary_ = path;
        fd_ = std::move(unnamed);
        break;
      }
      if (errno != EEXIST) {
        // Without /proc there is no way to name it: made with a name below.
        if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) break;
        return errno;
      }
    }
  }
  if (temporary_.empty()) {
    // A file system without unnamed files: made under its name and locked at
    // once; the sweep leaves a new file alone for a while, so this moment
    // does not matter.
    for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
      const std::string path = prefix + randomSuffix();
      const std::lock_guard lock(registry.mutex);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return errno;
      }
      registry.paths.insert(path);
      temporary_ = path;
      fd_ = Fd(fd);
    }
    if (temporary_.empty()) return EEXIST;
    if (::flock(fd_.get(), LOCK_EX) != 0) {
      const int error = errno;
      discard();
      return error;
    }
  }
  // The lock belongs to the open file, so a second descriptor of it holds the
  // lock on after the close that commit() checks, up to the rename.
  lock_ = Fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!lock_.valid()) {
    const int error = errno;
    discard();
    return error;
  }
  return 0;
}

int AtomicFile::keepMetadata(const Replaced& replaced) {
  const int fd = fd_.get();
  const struct stat& info = replaced.info;
  // Owner and group first: changing them clears the set-user and set-group
  // bits. Only root may give a file away; a user may give it a group that
  // they belong to, and where they do not, it keeps their own.
  if (::geteuid() == 0) {
    (void)::fchown(fd, info.st_uid, info.st_gid);
  } else {
    (void)::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
  }
  // The permissions and the access control list as the replaced file has
  // them: the ACL's mask stays the mask, and no entry gives more than it did.
  if (::perm_copy_file(replaced.path.c_str(), temporary_.c_str(), nullptr) != 0) {
    if (errno != ENOENT) return errno;
    if (::fchmod(fd, info.st_mode & 0777) != 0) return errno;  // gone meanwhile: as it was at the start
  }
  // The set-user-ID and set-group-ID bits, which the copy of the
  // permissions leaves off, are given back where the owner (the group) is
  // the replaced file's, as cp -p keeps them: a program stays one, and
  // no such bit comes to a file that another user or group owns. The
  // sticky bit comes back as it was.
  if (const mode_t special = info.st_mode & (S_ISUID | S_ISGID | S_ISVTX); special != 0) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return errno;
    mode_t kept = special & S_ISVTX;
    if ((special & S_ISUID) != 0 && now.st_uid == info.st_uid) kept |= S_ISUID;
    if ((special & S_ISGID) != 0 && now.st_gid == info.st_gid) kept |= S_ISGID;
    // The permission bits as they are now: with an ACL they are its mask.
    if ((now.st_mode & 07000) != kept && ::fchmod(fd, (now.st_mode & 0777) | kept) != 0) return errno;
  }
  // Extended attributes, but those the system keeps for itself
  // (/etc/xattr.conf). A user attribute that cannot be kept fails the file;
  // the others (security labels that only the system may set) are kept
  // where they can be.
  const ssize_t size = ::listxattr(replaced.path.c_str(), nullptr, 0);
  if (size <= 0) return 0;
  std::string names(static_cast<std::size_t>(size), '\0');
  const ssize_t listed = ::listxattr(replaced.path.c_str(), names.data(), names.size());
  if (listed < 0) return 0;
  names.resize(static_cast<std::size_t>(listed));
  std::string value;
  for (std::size_t at = 0; at < names.size(); at += std::char_traits<char>::length(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    const int action = ::attr_copy_action(name, nullptr);
    if (action == ATTR_ACTION_SKIP || action == ATTR_ACTION_PERMISSIONS) continue;
    const ssize_t length = ::getxattr(replaced.path.c_str(), name, nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
      const ssize_t got = ::getxattr(replaced.path.c_str(), name, value.data(), value.size());
      if (got >= 0 && ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0) == 0) continue;
    }
    if (isUserAttribute(name)) return errno;
  }
  return 0;
}

int AtomicFile::commit(const std::optional<Replaced>& replaced, bool sync) {
  int error = replaced ? keepMetadata(*replaced) : 0;
  if (error == 0 && sync && ::fsync(fd_.get()) != 0) error = errno;
  if (error == 0) error = fd_.closeChecked();
  if (error == 0 && ::rename(temporary_.c_str(), destination_.c_str()) != 0) error = errno;
  if (error != 0) {
    discard();
    return error;
  }
  {
    OpenTemporaries& registry = openTemporaries();
    const std::lock_guard lock(registry.mutex);
    registry.paths.erase(temporary_.string());
  }
  lock_ = Fd();
  temporary_.clear();
  if (sync) {
    // The rename itself reaches the disk with the directory.
    fs::path parent = destination_.parent_path();
    if (parent.empty()) parent = ".";
    Fd directory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid() && ::fsync(directory.get()) != 0) return errno;
  }
  return 0;
}

fs::path followedDestination(const fs::path& destination, bool& dangling) {
  dangling = false;
  struct stat own {};
  if (::lstat(destination.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return destination;
  std::error_code error;
  fs::path target = fs::canonical(destination, error);
  if (error) {
    dangling = true;
    return destination;
  }
  return target;
}

int linkOver(const fs::path& file, const fs::path& destination, dev_t device, ino_t inode) {
  bool dangling = false;
  const fs::path target = followedDestination(destination, dangling);
  const auto stillExpected = [&]() -> int {
    struct stat info {};
    if (dangling || ::lstat(target.c_str(), &info) != 0) return errno == ENOENT || dangling ? ESTALE : errno;
    return S_ISREG(info.st_mode) && info.st_dev == device && info.st_ino == inode ? 0 : ESTALE;
  };
  if (const int error = stillExpected()) return error;
  // Locked as the temporary files are, so that another run's sweep of this
  // destination never takes the new name for one left over.
  const Fd lock(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!lock.valid()) return errno;
  if (::flock(lock.get(), LOCK_EX) != 0) return errno;

  std::string leaf(1, '.');
  leaf += temporaryKey(target.filename().string());
  leaf += kTempMarker;
  const std::string prefix = (target.parent_path() / leaf).string();
  OpenTemporaries& registry = openTemporaries();
  std::string temporary;
  for (int attempt = 0; attempt < 100 && temporary.empty(); ++attempt) {
    std::string path = prefix + randomSuffix();
    const std::lock_guard guard(registry.mutex);
    if (::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      registry.paths.insert(path);
      temporary = std::move(path);
    } else if (errno != EEXIST) {
      return errno;
    }
  }
  if (temporary.empty()) return EEXIST;
  // Looked at again at the last moment: a name that became another file
  // since the plan keeps it.
  int error = stillExpected();
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  const std::lock_guard guard(registry.mutex);
  if (error != 0) ::unlink(temporary.c_str());
  registry.paths.erase(temporary);
  return error;
}

void removeTemporariesOnInterrupt() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int which : {SIGINT, SIGTERM, SIGHUP}) {
    // One that the caller ignored (nohup, a job started with &) stays ignored.
    struct sigaction current {};
    if (::sigaction(which, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&signals, which);
  }
  if (sigisemptyset(&signals) != 0) return;
  if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
  std::thread([signals] {
    int received = 0;
    if (::sigwait(&signals, &received) != 0) return;
    OpenTemporaries& registry = openTemporaries();
    // Held to the end: no temporary file is named or renamed after this.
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

void removeStaleTemporaries(const fs::path& directory, const std::unordered_set<std::string>& keys) {
  const fs::path where = directory.empty() ? fs::path(".") : directory;
  DIR* listing = ::opendir(where.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view key = temporaryFor(entry->d_name);
    if (!key.empty() && keys.count(std::string(key)) != 0) candidates.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  if (candidates.empty()) return;
  // Where new files are named only once locked, an unlocked one is stale at
  // once; elsewhere a new one shows unlocked for a moment, so only one left
  // alone for a while is taken for stale.
  const bool waitForAge = !makesUnnamedFiles(where);
  const auto now = std::chrono::system_clock::now();
  for (const std::string& name : candidates) {
    const fs::path path = where / name;
    // Nothing but a regular file is opened: a FIFO or a device under such a
    // name is left where it is.
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) continue;
    if (waitForAge && now - std::chrono::system_clock::from_time_t(before.st_mtime) < kStaleAfter) continue;
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || opened.st_ino != before.st_ino ||
        opened.st_dev != before.st_dev) {
      continue;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  }
}

void removeStaleTemporariesBeside(const std::vector<std::string>& destinations) {
  std::map<fs::path, std::unordered_set<std::string>> byDirectory;
  for (const std::string& destination : destinations) {
    // An output through a link is written beside the file it names.
    bool dangling = false;
    const fs::path path = followedDestination(destination, dangling);
    byDirectory[path.parent_path()].insert(temporaryKey(path.filename().string()));
  }
  for (const auto& [directory, keys] : byDirectory) removeStaleTemporaries(directory, keys);
}

}  // namespace pagefilter::files
