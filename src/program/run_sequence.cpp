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
  // "1" stands until the run has succeeded, from before anything else is
  // opened: a run that is killed, dies, or waits for ever on a
  // "config.ini" that never ends never leaves an earlier "0" behind for its
  // caller.
  writeStatus(kFailure);
  const std::optional<StageModes> read = readStageModes();
  // Without a configuration no stage may run: running them in mode 0 would
  // overwrite the caller's "abcx1_" and "abcx2_" and could end in status 0
  // for a run that did nothing that was asked.
  if (!read) return kFailure;
  const StageModes modes = *read;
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
