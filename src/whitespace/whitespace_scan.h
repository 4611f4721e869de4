// The whitespace stage's scanning kernel: whole chunks of a block at a time.
#pragma once

#include <cstdint>

#include "pass/block_transform.h"

namespace pagefilter {

struct WhitespaceScan {
  std::int32_t consumed;  // input bytes handled: whole chunks only
  std::int32_t written;   // output bytes
  bool previousWasSpace;  // after the last byte handled
};

// Handles the whole chunks of input[0 .. length) and writes what passes to
// `out`, which has room for a chunk more than `length`. The rest of the block
// (less than a chunk) is left to the per-byte rule.
using WhitespaceKernel = WhitespaceScan (*)(const unsigned char* input, std::int32_t length,
                                            unsigned char* out, bool dropTabs, bool collapseSpaces,
                                            bool previousWasSpace);

[[nodiscard]] WhitespaceKernel whitespaceKernel(ScanPath path);

}  // namespace pagefilter
