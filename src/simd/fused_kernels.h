// The fused kernels: both stages over one 64-byte chunk at a time, while it
// is in registers. A chunk is classified once (space, tab, CR, LF, '<' and
// the bytes that continue a pattern), the whitespace stage's drops and the
// body stage's decisions are made on bit masks, and what goes out is packed
// by one compaction. Where a state machine needs a byte of its own, the
// kernel stops and the per-byte rule of both stages (FusedFilter in
// pipeline/) takes that input byte, after which the kernel resumes.
//
// One table per instruction set, in the namespace of the other kernels
// (pagefilter::detail::scalar, ::sse2, ::avx2, ::neon), compiled from the same
// generic code (fused_kernels.inl); and the reference's (::reference), whose
// kernels stop at once, so that the per-byte rule sees every byte.
#pragma once

#include <cstdint>

namespace pagefilter::detail {

// What the body stage still owes its last byte: a CR was settled at once (it
// went out or was dropped, by the joiner's rule, or it ended the line of the
// <BODY> tag), and the next byte that reaches the body stage, if it is an LF,
// goes the same way. Any other byte ends the record. This takes the place of
// a look at the byte after a CR, which may lie past a dropped tab, past a
// block boundary or past the end of a chunk.
enum class PendingLf : unsigned char { None, Keep, Drop };

// The state that the kernels read and carry on. The state machines that must
// be in their simplest state for a kernel to run (the body-start detector at
// its start, the comment stripper idle) stay with the caller.
struct FusedState {
  std::int64_t joinedLength = 0;  // the joiner's count (64-bit, see LineJoiner)
  bool previousWasSpace = false;  // the whitespace stage's flag: the last input byte was a space
  PendingLf pendingLf = PendingLf::None;
};

struct FusedScan {
  std::int32_t end;      // where the kernel stopped: the length, or a byte for the rule
  std::int32_t written;  // output bytes
};

// input[position .. length) through both stages, written to `out`, which has
// room for 64 bytes more than it keeps. Each kernel stops at the first byte
// that the per-byte rule must take: in the head (detector at its start) a '<'
// that may begin the body tag; in the body (stripper idle) a '<' that may
// begin a comment opener and a tab after a CR; and a '<' that is the last
// byte of the input, whose next byte is not known yet. Everything before that
// byte is handled, and `state` describes the input up to it.
using FusedKernel = FusedScan (*)(const unsigned char* input, std::int32_t length, std::int32_t position,
                                  unsigned char* out, FusedState& state);

struct FusedKernelTable {
  FusedKernel head[3];     // [whitespace mode 0, 1, 2]
  FusedKernel body[3][3];  // [whitespace mode 0, 1, 2][body mode 4, 5, 6]
};

// Defined only where the build targets that instruction set.
namespace reference { extern const FusedKernelTable kFusedKernels; }
namespace scalar { extern const FusedKernelTable kFusedKernels; }
namespace sse2 { extern const FusedKernelTable kFusedKernels; }
namespace avx2 { extern const FusedKernelTable kFusedKernels; }
namespace neon { extern const FusedKernelTable kFusedKernels; }

}  // namespace pagefilter::detail
