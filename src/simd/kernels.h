// The kernels of one instruction set, in one object: every kernel that the
// transformers call, for both profiles.
//
// A kernel takes the bytes that no state machine needs to see one at a time,
// 64 at a time (a chunk), and stops where a per-byte rule must take over. Each
// instruction set has one Kernels object, compiled from the generic code in
// simd/generic/ inside a namespace of its own: pagefilter::detail::scalar
// (plain C++, eight bytes at a time in a 64-bit word), ::sse2, ::avx2,
// ::avx512, ::neon. The reference's object (::reference) copies nothing and
// stops at once, so that the transformers hand every byte to their per-byte
// rules: those rules are what every other object is held to, byte for byte.
// simd/implementation.h says which objects a build and a processor have.
#pragma once

#include <cstdint>

#include "core/break_rule.h"

namespace pagefilter::detail {

struct MarkupMasks;  // the rendering-safe profile's classification of a chunk

struct JoinScan {
  std::int32_t end;      // where the scan stopped
  std::int32_t written;  // output bytes
};

struct WhitespaceScan {
  std::int32_t consumed;  // input bytes handled: whole chunks only
  std::int32_t written;   // output bytes
  bool previousWasSpace;  // after the last byte handled
};

// What the body stage still owes its last byte: a CR was settled at once (it
// went out or was dropped, by the joiner's rule, or it ended the line of the
// <BODY> tag), and the next byte that reaches the body stage, if it is an LF,
// goes the same way. Any other byte ends the record. This takes the place of
// a look at the byte after a CR, which may lie past a dropped tab, past a
// block boundary or past the end of a chunk.
enum class PendingLf : unsigned char { None, Keep, Drop };

// The state that the fused kernels read and carry on. The state machines
// that must be in their simplest state for a kernel to run (the body-start
// detector at its start, the comment stripper idle) stay with the caller.
struct FusedState {
  JoinCounter joined;             // the joiner's count
  bool previousWasSpace = false;  // the whitespace stage's flag: the last input byte was a space
  PendingLf pendingLf = PendingLf::None;
};

struct FusedScan {
  std::int32_t end;      // where the kernel stopped: the length, or a byte for the rule
  std::int32_t written;  // output bytes
};

// A fused kernel: input[position .. length) through both stages, written to
// `out`. It stops at the first byte that the per-byte rule must take: in the
// head (detector at its start) a '<' that may begin the body tag; in the body
// (stripper idle) a '<' that may begin a comment opener and a tab after a CR;
// and a '<' that is the last byte of the input, whose next byte is not known
// yet. Everything before that byte is handled, and `state` describes the
// input up to it.
using FusedKernel = FusedScan (*)(const unsigned char* input, std::int32_t length, std::int32_t position,
                                  unsigned char* out, FusedState& state);

// The rendering-safe profile's kernels. Its tokenizer's walk between them is
// plain C++, the same for every instruction set.
struct MarkupKernels {
  // Fills `masks` from chunk[0 .. 64).
  void (*classify)(const unsigned char* chunk, MarkupMasks& masks);
  // Writes the bytes of chunk[0 .. 64) whose bit in `keep` is set to `out`,
  // in order, and returns how many.
  std::int32_t (*pack)(const unsigned char* chunk, std::uint64_t keep, unsigned char* out);
};

// Every kernel writes to `out`, which has room for 64 bytes more than it
// keeps: chunks are stored whole and then kept in part.
struct Kernels {
  // The body filter stage (BodyFilter). Copy input[position ..] up to the
  // first byte that needs the rule: in the head (detector at its start), a
  // '<' that may begin the body tag; in mode 4 (stripper idle), a '<' that may
  // begin a comment opener. Return where they stopped; the bytes before it
  // are copied unchanged.
  std::int32_t (*copyHead)(const unsigned char* input, std::int32_t length, std::int32_t position,
                           unsigned char* out);
  std::int32_t (*copyStrip)(const unsigned char* input, std::int32_t length, std::int32_t position,
                            unsigned char* out);
  // Modes 5 and 6 (stripper idle, no split break pending): also decide the
  // line breaks by the joiner's rule, updating its count. They stop at a
  // '<' that may begin a comment opener (mode 6) and at a CR that ends the
  // block.
  JoinScan (*join)(const unsigned char* input, std::int32_t length, std::int32_t position,
                   unsigned char* out, JoinCounter& joined);
  JoinScan (*stripJoin)(const unsigned char* input, std::int32_t length, std::int32_t position,
                        unsigned char* out, JoinCounter& joined);
  // Inside a comment, where only a hyphen can change anything: where the next
  // hyphen at or after `position` is, or `length` when there is none. Copies
  // nothing (the bytes skipped belong to the comment).
  std::int32_t (*findHyphen)(const unsigned char* input, std::int32_t length, std::int32_t position);

  // The whitespace stage (WhitespaceNormaliser): handles the whole chunks of
  // input[0 .. length) and writes what passes to `out`.
  WhitespaceScan (*whitespace)(const unsigned char* input, std::int32_t length, unsigned char* out,
                               bool dropTabs, bool collapseSpaces, bool previousWasSpace);

  // Both stages in one pass (FusedFilter): a chunk is classified once, both
  // stages decide on bit masks, and what goes out is packed by one
  // compaction.
  FusedKernel fusedHead[3];     // [whitespace mode 0, 1, 2]
  FusedKernel fusedBody[3][3];  // [whitespace mode 0, 1, 2][body mode 4, 5, 6]

  // The rendering-safe profile (its stages and SafeStages); nullptr in the
  // reference's object, whose safe stages step every byte.
  const MarkupKernels* markup;
};

// Defined only where the build compiles that instruction set (simd/targets.h).
namespace reference { extern const Kernels kKernels; }
namespace scalar { extern const Kernels kKernels; }
namespace sse2 { extern const Kernels kKernels; }
namespace avx2 { extern const Kernels kKernels; }
namespace avx512 { extern const Kernels kKernels; }
namespace neon { extern const Kernels kKernels; }

}  // namespace pagefilter::detail
