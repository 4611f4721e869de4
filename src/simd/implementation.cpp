#include "simd/implementation.h"

#include "simd/targets.h"

namespace pagefilter::detail {

const char* implementationName(Implementation implementation) {
  switch (implementation) {
    case Implementation::Reference: return "Reference";
    case Implementation::Scalar: return "Scalar";
    case Implementation::Sse2: return "Sse2";
    case Implementation::Avx2: return "Avx2";
    case Implementation::Neon: return "Neon";
  }
  return "?";
}

namespace {

#if defined(PAGEFILTER_KERNELS_AVX2)
// The AVX2 kernels are compiled for AVX2, BMI1 (tzcnt) and POPCNT. The
// compilers' check of AVX2 includes the operating system's support for the
// wide registers.
bool hasAvx2() {
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("popcnt");
  return available;
}
#endif

}  // namespace

const char* whyUnavailable(Implementation implementation) {
  switch (implementation) {
    case Implementation::Reference:
    case Implementation::Scalar:
      return nullptr;
    case Implementation::Sse2:
#if defined(PAGEFILTER_KERNELS_SSE2)
      return nullptr;
#else
      return "SSE2 kernels are built for x86-64 and WebAssembly SIMD only";
#endif
    case Implementation::Avx2:
#if defined(PAGEFILTER_KERNELS_AVX2)
      return hasAvx2() ? nullptr : "this processor lacks AVX2, BMI1 or POPCNT";
#else
      return "AVX2 kernels are built for x86-64 only";
#endif
    case Implementation::Neon:
#if defined(PAGEFILTER_KERNELS_NEON)
      return nullptr;
#else
      return "NEON kernels are built for AArch64 only";
#endif
  }
  return "unknown implementation";
}

Implementation bestImplementation() {
  static const Implementation best = [] {
    const Implementation fastestFirst[] = {Implementation::Avx2, Implementation::Neon, Implementation::Sse2};
    for (const Implementation candidate : fastestFirst) {
      if (whyUnavailable(candidate) == nullptr) return candidate;
    }
    return Implementation::Scalar;
  }();
  return best;
}

const KernelTable* kernelTable(Implementation implementation) {
  switch (implementation) {
    case Implementation::Reference: return &reference::kKernels;
    case Implementation::Scalar: return &scalar::kKernels;
#if defined(PAGEFILTER_KERNELS_SSE2)
    case Implementation::Sse2: return &sse2::kKernels;
#endif
#if defined(PAGEFILTER_KERNELS_AVX2)
    case Implementation::Avx2: return &avx2::kKernels;
#endif
#if defined(PAGEFILTER_KERNELS_NEON)
    case Implementation::Neon: return &neon::kKernels;
#endif
    default: return nullptr;
  }
}

const FusedKernelTable* fusedKernelTable(Implementation implementation) {
  switch (implementation) {
    case Implementation::Reference: return &reference::kFusedKernels;
    case Implementation::Scalar: return &scalar::kFusedKernels;
#if defined(PAGEFILTER_KERNELS_SSE2)
    case Implementation::Sse2: return &sse2::kFusedKernels;
#endif
#if defined(PAGEFILTER_KERNELS_AVX2)
    case Implementation::Avx2: return &avx2::kFusedKernels;
#endif
#if defined(PAGEFILTER_KERNELS_NEON)
    case Implementation::Neon: return &neon::kFusedKernels;
#endif
    default: return nullptr;
  }
}

}  // namespace pagefilter::detail
