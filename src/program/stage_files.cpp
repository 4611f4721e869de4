#include "program/stage_files.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pagefilter::program {
namespace {

// Unbuffered: a block goes to and from the operating system in one call,
// straight from the pass's own areas, and a failed write is seen at fwrite
// itself.
File unbuffered(std::FILE* file) {
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return File(file);
}

#if defined(_WIN32)

struct Identity {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
};

bool identify(std::FILE* file, Identity& identity) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0) return false;
  identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

bool isDirectory(std::FILE* file) {
  struct _stat64 info;
  return _fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFDIR) != 0;
}

bool sameFile(std::FILE* a, std::FILE* b) {
  Identity first{};
  Identity second{};
  // A file whose identity cannot be told is not taken for another one.
  if (!identify(a, first) || !identify(b, second)) return false;
  return first.volume == second.volume && first.indexHigh == second.indexHigh &&
         first.indexLow == second.indexLow;
}

std::FILE* openWithoutTruncating(const char* name) {
  int fd = -1;
  if (_sopen_s(&fd, name, _O_WRONLY | _O_CREAT | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) {
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) _close(fd);
  return file;
}

bool overwrite(const char* name, unsigned char byte) {
  int fd = -1;
  if (_sopen_s(&fd, name, _O_WRONLY | _O_CREAT | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) {
    return false;
  }
  bool ok = _write(fd, &byte, 1) == 1;
  struct _stat64 info;
  if (ok && _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFREG) != 0 && info.st_size > 1) {
    ok = _chsize_s(fd, 1) == 0;
  }
  return _close(fd) == 0 && ok;
}

bool truncateToEmpty(std::FILE* file) {
  struct _stat64 info;
  if (_fstat64(_fileno(file), &info) != 0) return false;
  if ((info.st_mode & _S_IFREG) == 0) return true;  // a device has no length to cut
  return _chsize_s(_fileno(file), 0) == 0;
}

#else

bool isDirectory(std::FILE* file) {
  struct stat info {};
  return fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode);
}

bool sameFile(std::FILE* a, std::FILE* b) {
  struct stat first {};
  struct stat second {};
  if (fstat(fileno(a), &first) != 0 || fstat(fileno(b), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::FILE* openWithoutTruncating(const char* name) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");  // "w" with fdopen does not truncate
  if (file == nullptr) close(fd);
  return file;
}

bool overwrite(const char* name, unsigned char byte) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write(fd, &byte, 1) == 1;
  struct stat info {};
  if (ok && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 1) {
    ok = ftruncate(fd, 1) == 0;
  }
  // No retry of close on EINTR: the descriptor is gone either way.
  return close(fd) == 0 && ok;
}

bool truncateToEmpty(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0) return false;
  // FIFOs and devices (a pipe to the caller, /dev/null) have no length; an
  // open with O_TRUNC ignores them too.
  if (!S_ISREG(info.st_mode)) return true;
  return ftruncate(fileno(file), 0) == 0;
}

#endif

}  // namespace

File openStageInput(const char* name) {
  File file = unbuffered(std::fopen(name, "rb"));
  if (file && isDirectory(file.get())) file.reset();
  return file;
}

bool overwriteWithByte(const char* name, unsigned char byte) { return overwrite(name, byte); }

File openStageOutput(const char* name, std::FILE* input) {
  File file = unbuffered(openWithoutTruncating(name));
  if (!file) return file;
  if (sameFile(input, file.get()) || !truncateToEmpty(file.get())) file.reset();
  return file;
}

}  // namespace pagefilter::program
