// The fused kernels with AVX2, BMI1 and POPCNT (and the SSSE3 byte shuffle
// that AVX2 includes), chosen at run time where the processor has them. The
// rules of kernels_avx2.cpp hold here too: everything between the target push
// and pop lies in pagefilter::detail::avx2, and what the region uses from
// outside it was compiled for the baseline before the push.
#include "simd/targets.h"

#if defined(PAGEFILTER_KERNELS_AVX2)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/body_tag.h"
#include "core/break_rule.h"
#include "core/bytes.h"
#include "core/comment_delimiters.h"
#include "core/modes.h"
#include "simd/fused_kernels.h"
#include "simd/pack_table.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,popcnt")
#endif

namespace pagefilter::detail::avx2 {
namespace {  // internal: the compiler sees every caller and inlines freely
#include "simd/bits.inl"
#include "simd/chunk_avx2.inl"
#include "simd/fused_kernels.inl"
}  // namespace
#include "simd/fused_table.inl"
}  // namespace pagefilter::detail::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
