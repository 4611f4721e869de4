// The kernels with NEON (AdvSIMD), which every AArch64 processor has.
#include "simd/targets.h"

#if defined(PAGEFILTER_KERNELS_NEON)
#include <arm_neon.h>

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

namespace pagefilter::detail::neon {
namespace {  // internal: the compiler sees every caller and inlines freely
#include "simd/bits.inl"
#include "simd/chunk_neon.inl"
#include "simd/body_kernels.inl"
#include "simd/whitespace_kernels.inl"
#include "simd/markup_kernels.inl"
#include "simd/fused_kernels.inl"
}  // namespace
#include "simd/table.inl"
#include "simd/markup_table.inl"
#include "simd/fused_table.inl"
}  // namespace pagefilter::detail::neon
#endif
