#include "program/run.h"

#include <optional>

#include "core/modes.h"
#include "pipeline/pipeline.h"
#include "program/block_pass.h"
#include "program/config.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pagefilter::program {
namespace {

// Each stage runs the library's pipeline with the other stage left out, as
// one block pass between its two files. The pipeline allocates nothing of
// its own: the block pass allocates both areas before it opens the output.
// A mode that selects nothing gets no pipeline, and the pass leaves the
// output empty.
RunStatus runStage(std::optional<detail::Pipeline>& pipeline, const char* input, const char* output) {
  BlockPass pass;
  return pass.run(input, output, pipeline ? &*pipeline : nullptr);
}

}  // namespace

bool writeStatus(RunStatus status) {
  const auto byte = static_cast<unsigned char>('0' + status);
#if defined(_WIN32)
  int fd = -1;
  if (_sopen_s(&fd, kStatusFileName, _O_WRONLY | _O_CREAT | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) {
    return false;
  }
  bool ok = _write(fd, &byte, 1) == 1;
  struct _stat64 info;
  if (ok && _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFREG) != 0 && info.st_size > 1) {
    ok = _chsize_s(fd, 1) == 0;
  }
  return _close(fd) == 0 && ok;
#else
  const int fd = open(kStatusFileName, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write(fd, &byte, 1) == 1;
  struct stat info {};
  if (ok && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 1) {
    ok = ftruncate(fd, 1) == 0;
  }
  // No retry of close on EINTR: the descriptor is gone either way.
  return close(fd) == 0 && ok;
#endif
}

RunStatus runWhitespaceStage(std::int32_t whitespaceMode) {
  std::optional<detail::Pipeline> pipeline;
  if (const auto mode = whitespaceModeOf(whitespaceMode); mode && *mode != WhitespaceMode::Skip) {
    pipeline.emplace(*mode, BodyMode::Skip);
  }
  return runStage(pipeline, kPageFileName, kWhitespaceOutputName);
}

RunStatus runBodyFilterStage(std::int32_t bodyMode) {
  std::optional<detail::Pipeline> pipeline;
  if (const auto mode = bodyModeOf(bodyMode); mode && *mode != BodyMode::Skip) {
    pipeline.emplace(WhitespaceMode::Skip, *mode);
  }
  return runStage(pipeline, kWhitespaceOutputName, kBodyOutputName);
}

RunStatus runSequence() {
  // "1" stands until the run has succeeded, from before anything else is
  // opened: a run that is killed, dies, or waits for ever on a
  // "config.ini" that never ends never leaves an earlier "0" behind for its
  // caller.
  writeStatus(kFailure);
  const std::optional<ConfigModes> read = readConfig(kConfigFileName);
  // Without a configuration no stage may run: running them in mode 0 would
  // overwrite the caller's "abcx1_" and "abcx2_" and could end in status 0
  // for a run that did nothing that was asked.
  if (!read) return kFailure;
  const ConfigModes modes = *read;
  RunStatus status = kSuccess;
  if (modes.whitespaceMode != static_cast<std::int32_t>(WhitespaceMode::Skip)) {
    status = runWhitespaceStage(modes.whitespaceMode);
  }
  if (status == kSuccess && modes.bodyMode != static_cast<std::int32_t>(BodyMode::Skip)) {
    status = runBodyFilterStage(modes.bodyMode);
  }
  writeStatus(status);
  return status;
}

}  // namespace pagefilter::program
