// The scanning kernels: they copy the bytes that no state machine needs to
// see in bulk, and stop where the per-byte rule must take over. Each works on
// whole 64-byte chunks of a block and leaves the rest of it to the rule.
//
// One table per instruction set, each in a namespace of its own
// (pagefilter::detail::scalar, ::sse2, ::avx2, ::neon), compiled from the
// same generic code (body_kernels.inl, whitespace_kernels.inl); and the
// reference's table (::reference), whose kernels copy nothing, so that the
// per-byte rules see every byte.
#pragma once

#include <cstdint>

namespace pagefilter::detail {

struct JoinScan {
  std::int32_t end;      // where the scan stopped
  std::int32_t written;  // output bytes
};

struct WhitespaceScan {
  std::int32_t consumed;  // input bytes handled: whole chunks only
  std::int32_t written;   // output bytes
  bool previousWasSpace;  // after the last byte handled
};

// Every kernel writes to `out`, which has room for 64 bytes more than it
// keeps: chunks are stored whole and then kept in part.
struct KernelTable {
  // Body filter. Copy input[position ..] up to the first byte that needs the
  // rule: in the head (detector at its start), a '<' that may begin the body
  // tag; in mode 4 (stripper idle), a '<' that may begin a comment opener.
  // Return where they stopped; the bytes before it are copied unchanged.
  std::int32_t (*copyHead)(const unsigned char* input, std::int32_t length, std::int32_t position,
                           unsigned char* out);
  std::int32_t (*copyStrip)(const unsigned char* input, std::int32_t length, std::int32_t position,
                            unsigned char* out);
  // Modes 5 and 6 (stripper idle, no split break pending): also decide the
  // line breaks by the joiner's rule, updating `joinedLength`. They stop at a
  // '<' that may begin a comment opener (mode 6) and at a CR that ends the
  // block.
  JoinScan (*join)(const unsigned char* input, std::int32_t length, std::int32_t position,
                   unsigned char* out, std::int64_t& joinedLength);
  JoinScan (*stripJoin)(const unsigned char* input, std::int32_t length, std::int32_t position,
                        unsigned char* out, std::int64_t& joinedLength);
  // Inside a comment, where only a hyphen can change anything: where the next
  // hyphen at or after `position` is, or `length` when there is none. Copies
  // nothing (the bytes skipped belong to the comment).
  std::int32_t (*findHyphen)(const unsigned char* input, std::int32_t length, std::int32_t position);
  // Whitespace stage: handles the whole chunks of input[0 .. length) and
  // writes what passes to `out`.
  WhitespaceScan (*whitespace)(const unsigned char* input, std::int32_t length, unsigned char* out,
                               bool dropTabs, bool collapseSpaces, bool previousWasSpace);
};

// Defined only where the build targets that instruction set.
namespace reference { extern const KernelTable kKernels; }
namespace scalar { extern const KernelTable kKernels; }
namespace sse2 { extern const KernelTable kKernels; }
namespace avx2 { extern const KernelTable kKernels; }
namespace neon { extern const KernelTable kKernels; }

}  // namespace pagefilter::detail
