#include "run/run_sequence.h"

#include "pass/stage_files.h"
#include "run/stage_modes.h"

namespace pagefilter {

void writeStatus(RunStatus status) {
  // A status file that cannot be written is not reported: the exit code
  // still carries the status.
  (void)overwriteWithByte(kStatusFileName, static_cast<unsigned char>('0' + status));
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
