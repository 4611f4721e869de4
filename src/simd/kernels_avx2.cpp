// The kernels with AVX2, BMI1 and POPCNT, chosen at run time where the
// processor has them.
//
// Only the code between the target push and pop may use those instructions,
// and all of it lies in pagefilter::detail::avx2: no function that another
// translation unit also defines (an inline function of a header, a template
// of the standard library) is compiled inside it, so the linker can never
// hand the baseline path an AVX2 copy of one. Everything that the region
// calls from outside it (the joiner's rule, the pattern bytes) was compiled
// for the baseline before the push. The kernel files include nothing.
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
#include "simd/kernels.h"
#include "simd/markup_kernels.h"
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
#include "simd/body_kernels.inl"
#include "simd/whitespace_kernels.inl"
#include "simd/markup_kernels.inl"
#include "simd/fused_kernels.inl"
}  // namespace
#include "simd/table.inl"
#include "simd/markup_table.inl"
#include "simd/fused_table.inl"
}  // namespace pagefilter::detail::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
