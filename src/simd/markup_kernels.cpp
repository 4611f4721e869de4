/*
 * Looks up the markup kernel table of an instruction set, with a case only for those this build
 * compiles; scalar's table always exists.
 */
#include "simd/markup_kernels.h"

#include "simd/targets.h"

namespace pagefilter::detail {

const MarkupKernelTable* markupKernelTable(Implementation implementation) {
  switch (implementation) {
    case Implementation::Scalar: return &scalar::kMarkupKernels;
#if defined(PAGEFILTER_KERNELS_SSE2)
    case Implementation::Sse2: return &sse2::kMarkupKernels;
#endif
#if defined(PAGEFILTER_KERNELS_AVX2)
    case Implementation::Avx2: return &avx2::kMarkupKernels;
#endif
#if defined(PAGEFILTER_KERNELS_NEON)
    case Implementation::Neon: return &neon::kMarkupKernels;
#endif
    // Every other implementation, the reference among them, gets nullptr, which callers take to
    // mean stepping byte by byte.
    default: return nullptr;
  }
}

}  // namespace pagefilter::detail
