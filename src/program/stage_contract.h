// What the run control relies on: the status of a step, the fixed file
// names and the two stage entries.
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

// "abcx0_" -> "abcx1_", for any mode number but that of the skipped stage
// (3): a number that names no whitespace mode writes an empty output. 1 when
// a file cannot be opened, read, written or closed; 0 otherwise.
[[nodiscard]] RunStatus runWhitespaceStage(std::int32_t whitespaceMode);

// "abcx1_" -> "abcx2_", for any mode number but that of the skipped stage
// (7): a number that names no body mode writes an empty output. 1 when a
// file cannot be opened, read, written or closed; 0 otherwise.
[[nodiscard]] RunStatus runBodyFilterStage(std::int32_t bodyMode);

}  // namespace pagefilter::program
