#include "run/run_sequence.h"

#include <cstdio>

#include "run/stage_modes.h"

namespace pagefilter {

void writeStatus(RunStatus status) {
  std::FILE* file = std::fopen(kStatusFileName, "wb");
  if (file == nullptr) return;
  std::fputc('0' + status, file);
  std::fclose(file);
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
