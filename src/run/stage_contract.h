// What the run control relies on: the status of a step, the mode values of
// "config.ini", the fixed file names and the two stage entries.
#pragma once

#include <cstdint>

namespace pagefilter {

// 0 for success, 1 for failure. Written to "eflag.ini" as '0' + status and
// returned as the exit code.
using RunStatus = int;
inline constexpr RunStatus kSuccess = 0;
inline constexpr RunStatus kFailure = 1;

// Mode values exactly as they stand in "config.ini". 0 to 3 belong to the
// whitespace stage, 4 to 7 to the body filter stage. Values are never
// validated: any other number selects nothing in its stage.
enum StageMode : std::int32_t {
  CollapseSpaces = 0,
  DropTabs = 1,
  CollapseSpacesDropTabs = 2,
  SkipWhitespaceStage = 3,
  StripComments = 4,
  JoinLines = 5,
  StripCommentsJoinLines = 6,
  SkipBodyStage = 7,
};

// The files of a run, relative to the working directory. Callers rely on
// these names.
inline constexpr const char* kConfigFileName = "config.ini";
inline constexpr const char* kStatusFileName = "eflag.ini";
inline constexpr const char* kPageFileName = "abcx0_";
inline constexpr const char* kWhitespaceOutputName = "abcx1_";
inline constexpr const char* kBodyOutputName = "abcx2_";

// "abcx0_" -> "abcx1_". Called with any mode but SkipWhitespaceStage.
// 1 when a file cannot be opened, read, written or closed; 0 otherwise.
[[nodiscard]] RunStatus runWhitespaceStage(std::int32_t whitespaceMode);

// "abcx1_" -> "abcx2_". Called with any mode but SkipBodyStage.
// 1 when a file cannot be opened, read, written or closed; 0 otherwise.
[[nodiscard]] RunStatus runBodyFilterStage(std::int32_t bodyMode);

}  // namespace pagefilter
