#include "program/run_sequence.h"

#include "core/modes.h"
#include "program/stage_files.h"
#include "program/stage_modes.h"

namespace pagefilter::program {

void writeStatus(RunStatus status) {
  // A status file that cannot be written is not reported: the exit code
  // still carries the status.
  (void)overwriteWithByte(kStatusFileName, static_cast<unsigned char>('0' + status));
}

RunStatus runSequence() {
  const std::optional<StageModes> read = readStageModes();
  if (!read) {
    // Without a configuration no stage may run: running them in mode 0
    // would overwrite the caller's "abcx1_" and "abcx2_" and could end in
    // status 0 for a run that did nothing that was asked.
    writeStatus(kFailure);
    return kFailure;
  }
  const StageModes modes = *read;
  // "1" stands until the run has succeeded: a run that is killed, or dies,
  // after this point never leaves an earlier "0" behind for its caller.
  writeStatus(kFailure);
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
