// The kernels in plain C++, for every processor.
#include <cstddef>
#include <cstdint>

#include "body/body_start_detector.h"
#include "body/comment_stripper.h"
#include "body/line_joiner.h"
#include "simd/kernels.h"

namespace pagefilter::scalar {
namespace {  // internal: the compiler sees every caller and inlines freely
#include "simd/bits.inl"
#include "simd/chunk_scalar.inl"
#include "simd/body_kernels.inl"
#include "simd/whitespace_kernels.inl"
}  // namespace
#include "simd/table.inl"
}  // namespace pagefilter::scalar
