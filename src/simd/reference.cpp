// The reference's kernels: they copy nothing and stop at once, so that the
// transformers hand every byte to their per-byte rules. Those rules are what
// every other implementation must match byte for byte.
#include <cstdint>

#include "simd/kernels.h"

namespace pagefilter::detail::reference {
namespace {

std::int32_t stopAtOnce(const unsigned char*, std::int32_t, std::int32_t position, unsigned char*) {
  return position;
}

JoinScan joinNothing(const unsigned char*, std::int32_t, std::int32_t position, unsigned char*, JoinCounter&) {
  return {position, 0};
}

std::int32_t skipNothing(const unsigned char*, std::int32_t, std::int32_t position) { return position; }

WhitespaceScan whitespaceNothing(const unsigned char*, std::int32_t, unsigned char*, bool, bool,
                                 bool previousWasSpace) {
  return {0, 0, previousWasSpace};
}

FusedScan fuseNothing(const unsigned char*, std::int32_t, std::int32_t position, unsigned char*, FusedState&) {
  return {position, 0};
}

}  // namespace

const Kernels kKernels = {
    stopAtOnce,
    stopAtOnce,
    joinNothing,
    joinNothing,
    skipNothing,
    whitespaceNothing,
    {fuseNothing, fuseNothing, fuseNothing},
    {{fuseNothing, fuseNothing, fuseNothing},
     {fuseNothing, fuseNothing, fuseNothing},
     {fuseNothing, fuseNothing, fuseNothing}},
    nullptr,  // the safe stages step every byte
};

}  // namespace pagefilter::detail::reference
