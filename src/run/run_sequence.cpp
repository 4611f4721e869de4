#include "run/run_sequence.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "run/stage_modes.h"

namespace pagefilter {

// The status file normally holds one byte from the previous run, so the
// byte is overwritten in place: opening it with truncation would make the
// file system wait until the data files just written are committed (some
// 40 ms after a 256 MB page on ext4). A longer file is cut to the one byte
// afterwards, a missing one is created.
void writeStatus(RunStatus status) {
  std::FILE* file = std::fopen(kStatusFileName, "r+b");
  if (file == nullptr) file = std::fopen(kStatusFileName, "wb");
  if (file == nullptr) return;
  std::fputc('0' + status, file);
  std::fclose(file);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(kStatusFileName, error);
  if (!error && size > 1) std::filesystem::resize_file(kStatusFileName, 1, error);
}

RunStatus runSequence() {
  RunStatus status = readStageModes();
  if (status != kSuccess) {
    // Without a configuration no stage may run: running them in mode 0
    // would overwrite the caller's "abcx1_" and "abcx2_" and could end in
    // status 0 for a run that did nothing that was asked.
    writeStatus(status);
    return status;
  }
  const StageModes modes = stageModes;
  // "1" stands until the run has succeeded: a run that is killed, or dies,
  // after this point never leaves an earlier "0" behind for its caller.
  writeStatus(kFailure);
  if (modes.whitespaceMode != SkipWhitespaceStage) {
    status = runWhitespaceStage(modes.whitespaceMode);
  }
  if (status == kSuccess && modes.bodyMode != SkipBodyStage) {
    status = runBodyFilterStage(modes.bodyMode);
  }
  writeStatus(status);
  return status;
}

}  // namespace pagefilter
