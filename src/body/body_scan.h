// The body filter's scanning kernels: they copy the bytes that no state
// machine needs to see in bulk, and stop where the per-byte rule must take
// over. Each works on whole chunks of a block and leaves the rest of it.
#pragma once

#include <cstdint>

#include "pass/block_transform.h"

namespace pagefilter {

struct JoinScan {
  std::int32_t end;      // where the scan stopped
  std::int32_t written;  // output bytes
};

struct BodyKernels {
  // Copy input[position ..] to `out` up to the first byte that needs the
  // rule: in the head (detector at its start), a '<' that may begin the body
  // tag; in mode 4 (stripper idle), a '<' that may begin a comment opener.
  // Return where they stopped; the bytes before it are copied unchanged.
  std::int32_t (*copyHead)(const unsigned char* input, std::int32_t length, std::int32_t position,
                           unsigned char* out);
  std::int32_t (*copyStrip)(const unsigned char* input, std::int32_t length, std::int32_t position,
                            unsigned char* out);
  // Modes 5 and 6 (stripper idle, no split break pending): also decide the
  // line breaks, by the joiner's rule, updating `joinedLength`. They stop at
  // a '<' that may begin a comment opener (mode 6) and at a CR that ends the
  // block.
  JoinScan (*join)(const unsigned char* input, std::int32_t length, std::int32_t position,
                   unsigned char* out, std::int64_t& joinedLength);
  JoinScan (*stripJoin)(const unsigned char* input, std::int32_t length, std::int32_t position,
                        unsigned char* out, std::int64_t& joinedLength);
};

[[nodiscard]] const BodyKernels& bodyKernels(ScanPath path);

}  // namespace pagefilter
