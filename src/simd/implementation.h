// Which implementation a transformer runs, which of them this build and this
// processor can run, and the kernels of each: the one look-up.
#pragma once

#include "simd/kernels.h"

namespace pagefilter::detail {

// Reference is the per-byte state machine of each stage, kept as the rule
// that every other implementation must match byte for byte. The others run
// the kernels of one instruction set: Scalar (plain C++, every processor and
// WebAssembly without SIMD), Sse2 (x86-64, and WebAssembly SIMD), Avx2
// (x86-64), Avx512 (x86-64 with AVX-512 BW, VL and VBMI2), Neon (AArch64).
// All give the same bytes for every input and every block split.
enum class Implementation : unsigned char { Reference, Scalar, Sse2, Avx2, Avx512, Neon };

inline constexpr Implementation kAllImplementations[] = {
    Implementation::Reference, Implementation::Scalar, Implementation::Sse2,
    Implementation::Avx2,      Implementation::Avx512, Implementation::Neon};

[[nodiscard]] const char* implementationName(Implementation implementation);

// nullptr when this process can run `implementation`; otherwise why not.
[[nodiscard]] const char* whyUnavailable(Implementation implementation);

// The fastest implementation this processor can run, decided once.
[[nodiscard]] Implementation bestImplementation();

// The kernels of `implementation`, which must be available.
[[nodiscard]] const Kernels& kernelsOf(Implementation implementation);

}  // namespace pagefilter::detail
