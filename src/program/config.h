// The configuration reader: the two mode numbers of "config.ini".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pagefilter::program {

// The numbers as they stand in the file, whatever they are: a number that
// names no mode of its stage is passed on, and that stage writes an empty
// output.
struct ConfigModes {
  std::int32_t whitespaceMode = 0;
  std::int32_t bodyMode = 0;
};

// The line rule keeps at most two bytes of each line, so the two lines never
// take more than six bytes of the file: two bytes and an LF each.
inline constexpr std::size_t kConfigBytesRead = 6;

// Reads two lines from `config` (the first kConfigBytesRead bytes of the
// file, or all of a shorter one) by the rule of std::istream::getline with a
// three-byte buffer, and converts each as atoi does. A line ends at an LF
// (consumed, not kept) or at the end of the file; a third byte before the LF
// ends the line there and fails every later line, as does reaching the end
// of the file, so that such a later line reads as empty, giving 0.
[[nodiscard]] ConfigModes parseConfig(std::string_view config);

// Reads the configuration file `name`. Nothing when it cannot be opened or
// read (a directory of that name, no permission); its modes otherwise,
// whatever it holds.
[[nodiscard]] std::optional<ConfigModes> readConfig(const char* name);

}  // namespace pagefilter::program
