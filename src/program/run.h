// The program's one run: its files, its status, and the sequence of its two
// stages.
#pragma once

#include <cstdint>

namespace pagefilter::program {

// 0 for success, 1 for failure. Written to "eflag.ini" as '0' + status and
// returned as the exit code.
using RunStatus = int;
inline constexpr RunStatus kSuccess = 0;
inline constexpr RunStatus kFailure = 1;

// The files of a run, relative to the working directory. Callers rely on
// these names.
inline constexpr const char* kConfigFileName = "config.ini";
inline constexpr const char* kStatusFileName = "eflag.ini";
inline constexpr const char* kPageFileName = "abcx0_";
inline constexpr const char* kWhitespaceOutputName = "abcx1_";
inline constexpr const char* kBodyOutputName = "abcx2_";

// Makes "eflag.ini" hold exactly the one byte '0' + status: written in place
// over its first byte, created when missing, cut to one byte when longer. In
// place, because a truncating open would make the file system wait until the
// data files just written are committed (some 40 ms after a large page on
// ext4). Allocates nothing, so that it works when memory has run out. False
// when the file cannot be opened, written or closed; the run goes on all the
// same, as the exit code still carries the status.
bool writeStatus(RunStatus status);

// "abcx0_" -> "abcx1_", for any mode number but that of the skipped stage
// (3): a number that names no whitespace mode writes an empty output. 1 when
// a file cannot be opened, read, written or closed; 0 otherwise.
[[nodiscard]] RunStatus runWhitespaceStage(std::int32_t whitespaceMode);

// "abcx1_" -> "abcx2_", for any mode number but that of the skipped stage
// (7): a number that names no body mode writes an empty output. 1 when a
// file cannot be opened, read, written or closed; 0 otherwise.
[[nodiscard]] RunStatus runBodyFilterStage(std::int32_t bodyMode);

// Writes "1" to the status file, reads the modes, runs the stages they
// select, writes the final status and returns it for the exit code. Prints
// nothing.
[[nodiscard]] RunStatus runSequence();

}  // namespace pagefilter::program
