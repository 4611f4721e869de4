#include "program/block_pass.h"

#include <cstdio>
#include <memory>
#include <new>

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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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

bool truncateToEmpty(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0) return false;
  // FIFOs and devices (a pipe to the caller, /dev/null) have no length; an
  // open with O_TRUNC ignores them too.
  if (!S_ISREG(info.st_mode)) return true;
  return ftruncate(fileno(file), 0) == 0;
}

#endif

// Opens `name` for reading in binary mode, unbuffered. Nothing when it cannot
// be opened or is a directory: some systems open a directory for reading and
// fail only at the first read, others do not open it at all; both are an
// input that cannot be opened.
File openInput(const char* name) {
  File file = unbuffered(std::fopen(name, "rb"));
  if (file && isDirectory(file.get())) file.reset();
  return file;
}

// Opens `name` for writing in binary mode, unbuffered, created when missing,
// and only then cuts it to length 0. Nothing, with the file as it was, when
// it cannot be opened or is the same file as `input` (a link to it, hard or
// symbolic): truncating it would destroy the input before it was read.
File openOutput(const char* name, std::FILE* input) {
  File file = unbuffered(openWithoutTruncating(name));
  if (!file) return file;
  if (sameFile(input, file.get()) || !truncateToEmpty(file.get())) file.reset();
  return file;
}

bool writeAll(std::FILE* out, const BlockOutput& output) {
  const auto count = static_cast<std::size_t>(output.length());
  if (count == 0) return true;  // a block with no output gets no write
  return std::fwrite(output.data(), 1, count, out) == count;
}

// Reads the input to its end. fread keeps reading until it has the whole
// block, so every block but the last is exactly kBlockSize bytes; a short
// count means end of file or a read error, and ferror tells which.
bool pump(std::FILE* in, std::FILE* out, BlockTransform& transform, unsigned char* input,
          BlockOutput& output) {
  for (;;) {
    const std::size_t count = std::fread(input, 1, kBlockSize, in);
    if (count > 0) {
      output.clear();
      transform.transformBlock(input, static_cast<std::int32_t>(count), output);
      if (!writeAll(out, output)) return false;
    }
    if (count < static_cast<std::size_t>(kBlockSize)) {
      // The input did not end: what is held back stays unwritten, and the
      // failure is reported.
      if (std::ferror(in)) return false;
      break;
    }
  }
  output.clear();
  transform.finish(output);
  return writeAll(out, output);
}

}  // namespace

RunStatus BlockPass::run(const char* inputName, const char* outputName,
                         BlockTransform* transform) {
  File in = openInput(inputName);
  if (!in) return kFailure;

  // Both areas exist before the output is opened, so that a lack of memory
  // fails the stage with its output untouched.
  std::unique_ptr<unsigned char[]> input;
  std::unique_ptr<BlockOutput> output;
  if (transform != nullptr) {
    input.reset(new (std::nothrow) unsigned char[kBlockSize]);
    output.reset(new (std::nothrow) BlockOutput(std::nothrow));
    if (!input || !output || !output->allocated()) return kFailure;
  }

  File out = openOutput(outputName, in.get());
  if (!out) return kFailure;

  bool ok = transform == nullptr || pump(in.get(), out.get(), *transform, input.get(), *output);
  in.reset();
  // Closing is the last chance for the file system to report a lost write.
  if (std::fclose(out.release()) != 0) ok = false;
  return ok ? kSuccess : kFailure;
}

}  // namespace pagefilter::program
