/* The modes of the two stages: the one table of their numbers and names.
 *
 * The whitespace stage takes 0 to 3, the body filter stage 4 to 7; the two
 * ranges never overlap, so a number alone names its stage. Every interface
 * takes its modes from this table: the C constants below, the C++
 * enumerations, the names the command line and the Python module accept,
 * and the one check of a number's range.
 *
 * C and C++. The library installs it as <pagefilter/modes.h>, which its
 * public headers include. */
#ifndef PAGEFILTER_MODES_H
#define PAGEFILTER_MODES_H

/* One row per mode: its C constant, its number and its name on a command
 * line. The numbers are part of every caller's contract and never change. */
#define PAGEFILTER_WHITESPACE_MODES(ROW)                      \
  ROW(PAGEFILTER_WHITESPACE_COLLAPSE_SPACES, 0, "collapse-spaces") \
  ROW(PAGEFILTER_WHITESPACE_DROP_TABS, 1, "drop-tabs")        \
  ROW(PAGEFILTER_WHITESPACE_BOTH, 2, "both")                  \
  ROW(PAGEFILTER_WHITESPACE_NONE, 3, "none")
#define PAGEFILTER_BODY_MODES(ROW)                            \
  ROW(PAGEFILTER_BODY_STRIP_COMMENTS, 4, "strip-comments")    \
  ROW(PAGEFILTER_BODY_JOIN_LINES, 5, "join-lines")            \
  ROW(PAGEFILTER_BODY_BOTH, 6, "both")                        \
  ROW(PAGEFILTER_BODY_NONE, 7, "none")

/* PAGEFILTER_WHITESPACE_COLLAPSE_SPACES = 0: each run of spaces becomes one
 *   space; PAGEFILTER_WHITESPACE_DROP_TABS = 1: tabs are removed;
 *   PAGEFILTER_WHITESPACE_BOTH = 2; PAGEFILTER_WHITESPACE_NONE = 3: the stage
 *   is left out.
 * PAGEFILTER_BODY_STRIP_COMMENTS = 4: after the line that holds the <BODY>
 *   tag, HTML comments are removed; PAGEFILTER_BODY_JOIN_LINES = 5: line
 *   breaks are dropped until a line holds more than 300 bytes;
 *   PAGEFILTER_BODY_BOTH = 6; PAGEFILTER_BODY_NONE = 7: the stage is left
 *   out. */
#define PAGEFILTER_MODE_CONSTANT_(constant, number, name) constant = number,
enum { PAGEFILTER_WHITESPACE_MODES(PAGEFILTER_MODE_CONSTANT_) PAGEFILTER_BODY_MODES(PAGEFILTER_MODE_CONSTANT_) };
#undef PAGEFILTER_MODE_CONSTANT_

/* How the modes apply. PAGEFILTER_PROFILE_EXACT: as the pagefilter program
 * applies them, byte for byte. PAGEFILTER_PROFILE_SAFE: wherever they change
 * nothing that a reader of the page sees (the page is read as the browser
 * reads it: attribute values, raw text such as <script>, the text of <pre>,
 * SVG, conditional comments are kept; a dropped tab or line break between
 * two words becomes a space, and a line break stays where a space would
 * show). */
enum { PAGEFILTER_PROFILE_EXACT = 0, PAGEFILTER_PROFILE_SAFE = 1 };

#ifdef __cplusplus
#include <optional>
#include <string_view>

namespace pagefilter {

enum class WhitespaceMode : int {
  CollapseSpaces = PAGEFILTER_WHITESPACE_COLLAPSE_SPACES,
  DropTabs = PAGEFILTER_WHITESPACE_DROP_TABS,
  CollapseSpacesDropTabs = PAGEFILTER_WHITESPACE_BOTH,
  Skip = PAGEFILTER_WHITESPACE_NONE,
};

enum class BodyMode : int {
  StripComments = PAGEFILTER_BODY_STRIP_COMMENTS,
  JoinLines = PAGEFILTER_BODY_JOIN_LINES,
  StripCommentsJoinLines = PAGEFILTER_BODY_BOTH,
  Skip = PAGEFILTER_BODY_NONE,
};

enum class Profile : int { Exact = PAGEFILTER_PROFILE_EXACT, Safe = PAGEFILTER_PROFILE_SAFE };

struct ModeName {
  int number;
  std::string_view name;
};

#define PAGEFILTER_MODE_NAME_(constant, number, name) ModeName{number, name},
inline constexpr ModeName kWhitespaceModeNames[] = {PAGEFILTER_WHITESPACE_MODES(PAGEFILTER_MODE_NAME_)};
inline constexpr ModeName kBodyModeNames[] = {PAGEFILTER_BODY_MODES(PAGEFILTER_MODE_NAME_)};
#undef PAGEFILTER_MODE_NAME_

// The one range check: the mode a number stands for in its stage, or nothing
// for a number outside the stage's range.
[[nodiscard]] constexpr std::optional<WhitespaceMode> whitespaceModeOf(int number) {
  for (const ModeName& mode : kWhitespaceModeNames) {
    if (mode.number == number) return static_cast<WhitespaceMode>(number);
  }
  return std::nullopt;
}

[[nodiscard]] constexpr std::optional<BodyMode> bodyModeOf(int number) {
  for (const ModeName& mode : kBodyModeNames) {
    if (mode.number == number) return static_cast<BodyMode>(number);
  }
  return std::nullopt;
}

[[nodiscard]] constexpr std::optional<Profile> profileOf(int number) {
  if (number == PAGEFILTER_PROFILE_EXACT) return Profile::Exact;
  if (number == PAGEFILTER_PROFILE_SAFE) return Profile::Safe;
  return std::nullopt;
}

// The number that `text` names in `names`: a mode's number written out, or
// its name. Nothing for any other text.
template <class Names>
[[nodiscard]] constexpr std::optional<int> modeNumberOf(const Names& names, std::string_view text) {
  for (const ModeName& mode : names) {
    const bool digit = text.size() == 1 && text[0] == static_cast<char>('0' + mode.number);
    if (digit || text == mode.name) return mode.number;
  }
  return std::nullopt;
}

}  // namespace pagefilter
#endif

#endif /* PAGEFILTER_MODES_H */
