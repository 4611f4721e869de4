// The two mode numbers of "config.ini".
#pragma once

#include <cstdint>
#include <istream>

#include "run/stage_contract.h"

namespace pagefilter {

struct StageModes {
  std::int32_t whitespaceMode = 0;
  std::int32_t bodyMode = 0;
};

// The process-wide modes: 0 until readStageModes has assigned them; read by
// the run sequence alone.
inline StageModes stageModes;

// One line of "config.ini": at most two bytes and a terminating zero.
inline constexpr std::streamsize kModeBufferSize = 3;

// Reads two lines from `config`, keeping at most two bytes of each, and
// converts each as atoi does. A line of more than two bytes puts the stream
// into the failed state, so that the second line then reads as empty, giving 0.
// Returns false, leaving `modes` as they were, when the stream cannot be read
// at all (a read error, as from a directory).
[[nodiscard]] bool readStageModes(std::istream& config, StageModes& modes);

// Reads "config.ini" into `stageModes`. 1 when the file cannot be opened or
// read (a directory of that name, no permission): the modes are left as they
// were. 0 otherwise, whatever it holds.
[[nodiscard]] RunStatus readStageModes();

}  // namespace pagefilter
