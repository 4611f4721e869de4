// The program's one run: modes, stages, status.
#pragma once

#include "program/stage_contract.h"

namespace pagefilter::program {

// Writes the single byte '0' + status to "eflag.ini", replacing whatever it
// held. A failure to write the status file is not detected: the exit code
// still carries the status.
void writeStatus(RunStatus status);

// Writes "1" to the status file, reads the modes, runs the stages they
// select, writes the final status and returns it for the exit code. Prints
// nothing.
[[nodiscard]] RunStatus runSequence();

}  // namespace pagefilter::program
